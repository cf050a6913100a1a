#include "viewer/app/playback/local_playback.h"

#include <QTimer>
#include <algorithm>

#include "viewer/app/window/main_dialog.h"
#include "viewer/app/window/main_window.h"
#include "viewer/app/playback/still_commands.h"
#include "viewer/app/playback/transport_strip.h"
#include "viewer/app/settings/viewer_strings.h"

namespace dvr::viewer {

bool LocalPane::PauseForStill() {
  if (player_.State() != LocalPlayState::kPlaying) return false;
  player_.Pause();
  return true;
}

void LocalPane::ResumeAfterStill() { player_.Play(); }

bool LocalPane::CopyCurrentPicture(StillPicture& out) const {
  return player_.CopyCurrentPicture(out.yuy2, out.width, out.height);
}

LocalPlayback::LocalPlayback(MainWindow& window, MainDialog& dialog, int W, int H)
    : window_(window), dialog_(dialog) {
  strip_ = new TransportStrip(&window_, W, H, [w = &window_](int id) { w->RunCommand(id); });
  timer_ = new QTimer(this);
  timer_->setObjectName("playTimer");
  timer_->setInterval(1000);
  connect(timer_, &QTimer::timeout, this, &LocalPlayback::ShowPlayTime);
  connect(strip_, &TransportStrip::PositionChosen, this, &LocalPlayback::OnTrackbar);
  connect(window_.Video(), &VideoArea::PaneClicked, this, [this](int) { RefreshTransport(); });
  // The players' ends come through the main dialog's queued signal, after its own handling.
  connect(&dialog_, &MainDialog::PlaybackEnded, this, [this](int pane, int) { OnPlaybackEnded(pane); },
          Qt::QueuedConnection);
  RegisterCommands();
}

LocalPlayback::~LocalPlayback() { StopAll(); }

int LocalPlayback::SelectedPane() const { return window_.DisplayState().selected_pane.load(); }

LocalPane* LocalPlayback::PaneAt(int pane) const {
  if (pane < 0 || pane >= kMaxPanes) return nullptr;
  return panes_[static_cast<std::size_t>(pane)].get();
}

LocalFilePlayer* LocalPlayback::PlayerAt(int pane) const {
  LocalPane* p = PaneAt(pane);
  return p ? &p->Player() : nullptr;
}

PlayerState LocalPlayback::MenuState(int pane) const {
  const LocalFilePlayer* p = PlayerAt(pane);
  if (!p) return PlayerState::Stopped;
  switch (p->State()) {
    case LocalPlayState::kPlaying: return PlayerState::Playing;
    case LocalPlayState::kPaused: return PlayerState::Paused;
    case LocalPlayState::kFast: return PlayerState::Fast;
    case LocalPlayState::kSingleStep: return PlayerState::Stepping;
    case LocalPlayState::kStopped: break;
  }
  return PlayerState::Stopped;
}

void LocalPlayback::MarkFastFactor(MenuModel& menu) const {
  for (int f = 2; f <= 4; ++f)
    if (MenuEntry* e = FindMenuEntry(menu, kCmdPaneFast2 + f - 2)) {
      e->checkable = menuFastFactor_ != 0;
      e->checked = menuFastFactor_ == f;
    }
}

void LocalPlayback::RegisterCommands() {
  CommandTable& c = window_.Commands();
  c.Add(kCmdOpenFile, [this] { OpenLocalFile(); });
  c.Add(kCmdPlayPause, [this] { TogglePlayPause(SelectedPane()); });
  c.Add(kCmdFast, [this] { StartFastPlay(SelectedPane(), strip_->SpeedFactor(), false); });
  for (int f = 2; f <= 4; ++f)
    c.Add(kCmdPaneFast2 + f - 2, [this, f] { StartFastPlay(dialog_.ContextPane(), f, true); });
  c.Add(kCmdStop, [this] {
    const int pane = SelectedPane();
    if (!PaneAt(pane)) return;
    Flash(kCmdStop, kBmpStopPressed, kBmpStop);
    strip_->SetImage(kCmdFast, kBmpFastIdle);
    StopLocalPlayer(pane);
  });
  c.Add(kCmdStep, [this] { SingleStep(SelectedPane()); });
  c.Add(kCmdSnapshot, [this] {
    Flash(kCmdSnapshot, kBmpSnapshotPressed, kBmpSnapshot);
    SnapshotPane(window_, SelectedPane());
  });
  c.Add(kCmdPaneSnapshot, [this] { SnapshotPane(window_, dialog_.ContextPane()); });
  c.Add(kCmdPrint, [this] { PrintPane(window_, SelectedPane()); });
}

void LocalPlayback::Flash(int id, int pressed, int normal) {
  strip_->SetImage(id, pressed);
  QTimer::singleShot(100, this, [this, id, normal] { strip_->SetImage(id, normal); });
}

void LocalPlayback::OpenLocalFile() {
  PaneGrid& grid = window_.Grid();
  if (grid.PanesInUse() >= kMaxPanes) {
    window_.Notify("Warning", QString::fromUtf8(text::kNoFreePane));
    return;
  }
  int pane = SelectedPane();
  if (pane < 0 || pane >= grid.PaneCount() || grid.Kind(pane) != PaneKind::Free) {
    pane = window_.AllocatePane();
    if (pane < 0) return;
    window_.Video()->SetSelectedPane(pane);
    window_.DisplayState().selected_pane = pane;
  }
  strip_->SetImage(kCmdOpenFile, kBmpOpenPressed);
  const QString file =
      window_.Dialogs().open(&window_, QString::fromUtf8(text::kOpenFileTitle), QStringLiteral("dvr files (*.dvr)"));
  strip_->SetImage(kCmdOpenFile, kBmpOpen);
  if (file.isEmpty()) return;

  LocalPlayerSetup setup;
  setup.pane = pane;
  setup.path = std::filesystem::path(file.toStdString());
  setup.sink = &window_.Video()->Slots();
  setup.display = &window_.DisplayState();
  setup.sound = window_.Sound();
  setup.decoders = window_.Decoders();
  MainDialog* dialog = &dialog_;
  // The play thread's last act at the end of the file; the window frees the pane on its thread.
  setup.ended = [dialog](int p) { emit dialog->PlaybackEnded(p, 0); };
  panes_[static_cast<std::size_t>(pane)] = std::make_unique<LocalPane>(std::move(setup));
  if (!TogglePlayPause(pane)) {
    panes_[static_cast<std::size_t>(pane)].reset();
    grid.SetKind(pane, PaneKind::Free);
    RefreshTransport();
  }
}

bool LocalPlayback::TogglePlayPause(int pane) {
  LocalPane* p = PaneAt(pane);
  if (!p) return false;
  LocalFilePlayer& player = p->Player();
  if (player.State() == LocalPlayState::kPlaying) {
    player.Pause();
    window_.Grid().SetKind(pane, PaneKind::Local);
    if (pane == SelectedPane()) strip_->SetImage(kCmdPlayPause, kBmpPlay);
    return true;
  }
  const LocalOpenResult r = player.Play();
  if (!r.ok) {
    window_.Notify(QString::fromStdString(player.Path().string()), QStringLiteral("err: ") + QString::fromStdString(r.error));
    return false;
  }
  window_.Grid().SetKind(pane, PaneKind::Local);
  RefreshTransport();
  if (pane == SelectedPane()) strip_->SetTime(QString::fromStdString(FormatPlayTime(player.Duration())));
  timer_->start();
  return true;
}

void LocalPlayback::StartFastPlay(int pane, int factor, bool fromMenu) {
  LocalPane* p = PaneAt(pane);
  if (!p || p->Player().Duration() == 0) return;
  strip_->SetImage(kCmdFast, kBmpFastActive);
  strip_->SetImage(kCmdPlayPause, kBmpPlay);
  if (fromMenu) {
    strip_->SetSpeedFactor(factor);
    menuFastFactor_ = factor;
  }
  timer_->start();
  const LocalOpenResult r = p->Player().StartFastPlay(factor);
  if (!r.ok) window_.Notify(QString::fromStdString(p->Player().Path().string()), QString::fromStdString(r.error));
}

void LocalPlayback::SingleStep(int pane) {
  LocalPane* p = PaneAt(pane);
  if (!p || p->Player().Duration() == 0) return;
  Flash(kCmdStep, kBmpStepPressed, kBmpStep);
  strip_->SetImage(kCmdFast, kBmpFastIdle);
  p->Player().SingleStep();
  strip_->SetImage(kCmdPlayPause, kBmpPlay);
}

void LocalPlayback::StopLocalPlayer(int pane) {
  LocalPane* p = PaneAt(pane);
  if (!p) return;
  if (window_.DisplayState().enlarged.load()) window_.ToggleEnlarged(0);
  p->Player().RequestStop();
  // The play thread never waits on this thread: it ends at its next record or pacing slice.
  p->Player().Join();
  panes_[static_cast<std::size_t>(pane)].reset();
  window_.Grid().SetKind(pane, PaneKind::Free);
  window_.Video()->ClearPane(pane);
  if (std::none_of(panes_.begin(), panes_.end(), [](const auto& q) { return bool(q); })) timer_->stop();
  RefreshTransport();
}

void LocalPlayback::StopAll() {
  for (auto& p : panes_)
    if (p) p->Player().RequestStop();
  for (auto& p : panes_) p.reset();
}

void LocalPlayback::OnPlaybackEnded(int pane) {
  LocalPane* p = PaneAt(pane);
  // A player that plays again was put into the pane after this one ended: it stays.
  if (!p || p->Player().State() != LocalPlayState::kStopped) return;
  StopLocalPlayer(pane);
}

void LocalPlayback::ShowPlayTime() {
  const LocalFilePlayer* p = PlayerAt(SelectedPane());
  if (!p || strip_->Dragging()) return;
  const std::uint32_t t = p->PlayTime();
  const std::uint32_t d = p->Duration();
  const std::uint64_t position = d == 0 ? 0 : std::min<std::uint64_t>(1000, std::uint64_t(t) * 1000 / d);
  strip_->SetPosition(static_cast<int>(position));
  strip_->SetTime(QString::fromStdString(FormatPlayTime(t)));
}

void LocalPlayback::OnTrackbar(bool thumbTrack, int position) {
  LocalFilePlayer* p = PlayerAt(SelectedPane());
  if (!p) return;
  const std::uint32_t target = p->OnPositionTrackbar(thumbTrack, static_cast<std::uint32_t>(std::max(0, position)));
  strip_->SetTime(QString::fromStdString(FormatPlayTime(target)));
  if (!thumbTrack) RefreshTransport();
}

void LocalPlayback::RefreshTransport() {
  if (window_.IsFullScreen()) return;
  const LocalFilePlayer* p = PlayerAt(SelectedPane());
  if (!p) {
    strip_->Hide();
    return;
  }
  strip_->ShowLocal(p->State() == LocalPlayState::kPlaying, p->State() == LocalPlayState::kFast);
}

}  // namespace dvr::viewer
