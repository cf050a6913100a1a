/*
 * Forwards a player's events to the window as its signals, each tagged with this sink's serial_,
 * while pictures travel through LatestPicture followed by a repaint request.
 */
#include "player/app/window_sink.h"

#include <cmath>

#include "player/app/player_window.h"

namespace dvr::player {

void WindowSink::Opened(const PlayerOpenResult& r) {
  emit window_->fileOpened(serial_, r.ok, QString::fromStdString(r.error), r.duration);
}

// Nothing built on this thread is read on the window's: the picture waits in LatestPicture.
void WindowSink::Present(const PlayerPicture& p) {
  latest_.Put(serial_, p.yuy2, p.width, p.height, [&](StillPicture& s) { s.dateTime = p.dateTime; });
  lastPresentMs_ = clock_.NowMs();
  window_->RequestRepaint();
}

// Both conditions must hold: refreshMs_ has passed since the last Present, and latest_ reports
// Taken.
bool WindowSink::ReadyForPicture() {
  return clock_.NowMs() - lastPresentMs_ >= refreshMs_ && latest_.Taken();
}

int RefreshIntervalMs(double hz) {
  // The negated test also catches NaN, so any rate below 1 Hz falls back to 60.
  if (!(hz >= 1)) hz = 60;
  // Rounding up keeps the interval from being shorter than one refresh: 60 Hz gives ceil(16.67) =
  // 17 ms, and 144 Hz gives 7 ms.
  return static_cast<int>(std::ceil(1000.0 / hz));
}

void WindowSink::NoPicture(Refusal why) {
  // kNone sends an empty text rather than a refusal message.
  emit window_->noPicture(serial_, why == Refusal::kNone ? QString() : QString::fromUtf8(RefusalText(why)));
}

void WindowSink::Refused(Refusal why) { emit window_->refused(serial_, QString::fromUtf8(RefusalText(why))); }

void WindowSink::Damaged(const PlayerDamage& d) { emit window_->damaged(serial_, d.afterMs, d.resumeMs); }

void WindowSink::PlaybackEnded() { emit window_->playbackEnded(serial_); }

void WindowSink::Clip(const ClipEvent& e) {
  emit window_->clipEvent(serial_, static_cast<int>(e.kind), QString::fromStdString(e.path),
                          QString::fromStdString(e.reason));
}

}  // namespace dvr::player
