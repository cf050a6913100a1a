// Where a DvrPlayer's pictures and events reach Rewindor's window. It runs on the player's reader
// thread and never waits on the window: the picture is copied into LatestPicture under its lock
// (pictures of a replaced player's serial are refused there) and the window is woken by one queued
// repaint; every event is a queued signal carrying the player's serial, so the window ignores a
// replaced player's late events.
//
// It takes no more pictures than the screen shows: one a refresh interval of the window's screen
// at most, and none while the window has not yet taken the last one. Playing fast, the player then
// decodes every picture but converts and copies only those.
#pragma once

#include <QtGlobal>
#include <cstdint>
#include <limits>

#include "platform/clock.h"
#include "display/latest_picture.h"
#include "player/player_sink.h"

namespace dvr::player {

class PlayerWindow;

class WindowSink final : public PlayerSink {
 public:
  // `refreshMs`: the screen's refresh interval; `clock`: the player's.
  WindowSink(PlayerWindow* window, LatestPicture& latest, quint64 serial, Clock& clock, int refreshMs)
      : window_(window), latest_(latest), serial_(serial), clock_(clock), refreshMs_(refreshMs) {}

  void Opened(const PlayerOpenResult& result) override;
  void Present(const PlayerPicture& picture) override;
  bool ReadyForPicture() override;
  void NoPicture(Refusal why) override;
  void Refused(Refusal why) override;
  void Damaged(const PlayerDamage& damage) override;
  void PlaybackEnded() override;
  void Clip(const ClipEvent& event) override;

 private:
  PlayerWindow* window_;
  LatestPicture& latest_;
  quint64 serial_;
  Clock& clock_;
  int refreshMs_;
  std::int64_t lastPresentMs_ = std::numeric_limits<std::int64_t>::min() / 2;  // the reader's
};

// The refresh interval of a screen at `hz` pictures a second, in whole ms rounded up (60 Hz gives
// 17 ms); 60 Hz where the screen does not say.
int RefreshIntervalMs(double hz);

}  // namespace dvr::player
