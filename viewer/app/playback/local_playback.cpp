/*
 * Plays local recording files, one player per pane, and drives the transport strip, its play-time
 * timer and the playback commands. Each player sends its pictures through its pane's gate to the
 * video area's slots. Callbacks from play threads are posted through calls_ to this thread. A
 * per-pane generation count lets a failure from a player that has since been replaced be ignored.
 * Stopping a pane hands its player to retirer_ to be joined off this thread, frees the grid pane
 * and clears the video pane; StopAll at destruction joins the players inline.
 */
#include "viewer/app/playback/local_playback.h"

#include <QTimer>
#include <algorithm>

#include "viewer/app/control/command_table.h"
#include "viewer/app/panes/call_queue.h"
#include "viewer/app/panes/video_area.h"
#include "viewer/app/playback/transport_strip.h"
#include "viewer/app/settings/viewer_strings.h"

namespace dvr::viewer {

namespace {
LocalPlayerSetup ThroughGate(LocalPlayerSetup setup, PaneSink* gate) {
  // The player sends its pictures to the gate instead of the sink it was set up with.
  setup.sink = gate;
  return setup;
}
}  // namespace

LocalPane::LocalPane(LocalPlayerSetup setup, PaneSink& sink)
    : gate_(sink, setup.pane), player_(ThroughGate(std::move(setup), &gate_)) {}

// Only a playing player is paused; the result tells the caller whether ResumeAfterStill should
// play it again.
bool LocalPane::PauseForStill() {
  if (player_.State() != LocalPlayState::kPlaying) return false;
  player_.Pause();
  return true;
}

void LocalPane::ResumeAfterStill() { player_.Play(); }

bool LocalPane::CopyCurrentPicture(StillPicture& out) const {
  return player_.CopyCurrentPicture(out.yuy2, out.width, out.height);
}

LocalPlayback::LocalPlayback(LocalPlaybackHost host, int W, int H) : host_(std::move(host)) {
  strip_ = new TransportStrip(host_.window, W, H, host_.runCommand);
  timer_ = new QTimer(this);
  calls_ = new CallQueue(this);
  timer_->setObjectName("playTimer");
  // The play position and time are refreshed once a second.
  timer_->setInterval(1000);
  connect(timer_, &QTimer::timeout, this, &LocalPlayback::ShowPlayTime);
  connect(strip_, &TransportStrip::PositionChosen, this, &LocalPlayback::OnTrackbar);
  // Clicking a pane can change the selection, so the strip is refreshed for the newly selected
  // pane.
  connect(host_.video, &VideoArea::PaneClicked, this, [this](int) { RefreshTransport(); });
  RegisterCommands();
}

LocalPlayback::~LocalPlayback() { StopAll(); }

int LocalPlayback::SelectedPane() const { return host_.display->selected_pane.load(); }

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
  // Menu entries for factors 2, 3 and 4 follow kCmdPaneFast2. They are checkable only once a
  // factor has been chosen from the menu, and only that one is checked: factor 3 checks
  // kCmdPaneFast2 + 1.
  for (int f = 2; f <= 4; ++f)
    if (MenuEntry* e = FindMenuEntry(menu, kCmdPaneFast2 + f - 2)) {
      e->checkable = menuFastFactor_ != 0;
      e->checked = menuFastFactor_ == f;
    }
}

void LocalPlayback::RegisterCommands() {
  CommandTable& c = *host_.commands;
  c.Add(kCmdOpenFile, [this] { OpenLocalFile(); });
  c.Add(kCmdPlayPause, [this] { TogglePlayPause(SelectedPane()); });
  // The strip's speed factor is used here, and the menu's mark is left unchanged.
  c.Add(kCmdFast, [this] { StartFastPlay(SelectedPane(), strip_->SpeedFactor(), false); });
  for (int f = 2; f <= 4; ++f)
    c.Add(kCmdPaneFast2 + f - 2, [this, f] { StartFastPlay(host_.contextPane(), f, true); });
  c.Add(kCmdStop, [this] {
    const int pane = SelectedPane();
    // Without a player in the selected pane, Stop does nothing.
    if (!PaneAt(pane)) return;
    Flash(kCmdStop, kBmpStopPressed, kBmpStop);
    strip_->SetImage(kCmdFast, kBmpFastIdle);
    StopLocalPlayer(pane);
  });
  c.Add(kCmdStep, [this] { SingleStep(SelectedPane()); });
  c.Add(kCmdSnapshot, [this] {
    Flash(kCmdSnapshot, kBmpSnapshotPressed, kBmpSnapshot);
    SnapshotPane(host_.stills, SelectedPane());
  });
  c.Add(kCmdPaneSnapshot, [this] { SnapshotPane(host_.stills, host_.contextPane()); });
  c.Add(kCmdPrint, [this] { PrintPane(host_.stills, SelectedPane()); });
}

void LocalPlayback::Flash(int id, int pressed, int normal) {
  strip_->SetImage(id, pressed);
  QTimer::singleShot(100, this, [this, id, normal] { strip_->SetImage(id, normal); });
}

void LocalPlayback::OpenLocalFile() {
  PaneGrid& grid = *host_.grid;
  // All panes are in use, so a warning is shown instead.
  if (grid.PanesInUse() >= kMaxPanes) {
    host_.notify("Warning", QString::fromUtf8(text::kNoFreePane));
    return;
  }
  int pane = SelectedPane();
  // A selected pane that is out of range or not free is replaced by a newly allocated one, which
  // becomes the selection in both the video area and the shared display.
  if (pane < 0 || pane >= grid.PaneCount() || grid.Kind(pane) != PaneKind::Free) {
    pane = host_.allocatePane();
    if (pane < 0) return;
    host_.video->SetSelectedPane(pane);
    host_.display->selected_pane = pane;
  }
  // The button shows pressed while the dialog is open.
  strip_->SetImage(kCmdOpenFile, kBmpOpenPressed);
  const QString file =
      host_.dialogs->open(host_.window, QString::fromUtf8(text::kOpenFileTitle), QStringLiteral("dvr files (*.dvr)"));
  strip_->SetImage(kCmdOpenFile, kBmpOpen);
  if (file.isEmpty()) return;

  LocalPlayerSetup setup;
  setup.pane = pane;
  setup.path = std::filesystem::path(file.toStdString());
  setup.display = host_.display;
  setup.sound = host_.sound;
  setup.decoders = host_.decoders;
  // The play thread's last act at the end of the file; the window frees the pane on its thread.
  setup.ended = host_.playbackEnded;
  // Each opening of a pane gets a new generation, so a failure posted by an earlier player of that
  // pane fails the check in OnOpenFailed.
  const std::uint64_t generation = ++generations_[static_cast<std::size_t>(pane)];
  setup.failed = [this, generation](int p, const std::string& error) {
    calls_->Post([this, p, generation, e = QString::fromStdString(error)] { OnOpenFailed(p, generation, e); });
  };
  setup.refused = [this](int, const std::string& message) {
    calls_->Post([this, m = QString::fromStdString(message)] { host_.notify("Warning", m); });
  };
  panes_[static_cast<std::size_t>(pane)] = std::make_unique<LocalPane>(std::move(setup), host_.video->Slots());
  // The new player is not playing yet, so the toggle starts it.
  TogglePlayPause(pane);
}

void LocalPlayback::OnOpenFailed(int pane, std::uint64_t generation, const QString& error) {
  LocalPane* p = PaneAt(pane);
  if (!p || generations_[static_cast<std::size_t>(pane)] != generation) return;
  host_.notify(QString::fromStdString(p->Player().Path().string()), QStringLiteral("err: ") + error);
  StopLocalPlayer(pane);
}

bool LocalPlayback::TogglePlayPause(int pane) {
  LocalPane* p = PaneAt(pane);
  if (!p) return false;
  LocalFilePlayer& player = p->Player();
  if (player.State() == LocalPlayState::kPlaying) {
    player.Pause();
    // The pane stays a local pane when paused as well as when playing.
    host_.grid->SetKind(pane, PaneKind::Local);
    if (pane == SelectedPane()) strip_->SetImage(kCmdPlayPause, kBmpPlay);
    return true;
  }
  player.Play();
  host_.grid->SetKind(pane, PaneKind::Local);
  RefreshTransport();
  // The time text first shows the file's duration; the timer shows the play time from its next
  // tick.
  if (pane == SelectedPane()) strip_->SetTime(QString::fromStdString(FormatPlayTime(player.Duration())));
  timer_->start();
  return true;
}

void LocalPlayback::StartFastPlay(int pane, int factor, bool fromMenu) {
  LocalPane* p = PaneAt(pane);
  // A file with no duration has nothing to play fast or step through.
  if (!p || p->Player().Duration() == 0) return;
  strip_->SetImage(kCmdFast, kBmpFastActive);
  strip_->SetImage(kCmdPlayPause, kBmpPlay);
  // Only the menu path sets the strip's speed factor to match and marks the factor on the menu.
  if (fromMenu) {
    strip_->SetSpeedFactor(factor);
    menuFastFactor_ = factor;
  }
  timer_->start();
  p->Player().StartFastPlay(factor);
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
  // The enlarged view is left before the pane is freed.
  if (host_.display->enlarged.load()) host_.leaveEnlarged();
  p->Player().RequestStop();
  p->ClosePane();
  // The play thread ends at its next record or pacing slice; it is joined off this thread.
  retirer_.Retire(std::move(panes_[static_cast<std::size_t>(pane)]));
  host_.grid->SetKind(pane, PaneKind::Free);
  host_.video->ClearPane(pane);
  // The timer stops once no pane holds a player.
  if (std::none_of(panes_.begin(), panes_.end(), [](const auto& q) { return bool(q); })) timer_->stop();
  RefreshTransport();
}

void LocalPlayback::StopAll() {
  // Every stop is requested before any join, so the threads wind down together instead of one
  // after another.
  for (auto& p : panes_)
    if (p) p->Player().RequestStop();
  // The program's exit: the play threads are joined here.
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
  // The position is in thousandths of the duration: t 30 and d 120 give 250. The min keeps t past
  // d at 1000, and a zero duration gives 0.
  const std::uint64_t position = d == 0 ? 0 : std::min<std::uint64_t>(1000, std::uint64_t(t) * 1000 / d);
  strip_->SetPosition(static_cast<int>(position));
  strip_->SetTime(QString::fromStdString(FormatPlayTime(t)));
}

void LocalPlayback::OnTrackbar(bool thumbTrack, int position) {
  LocalFilePlayer* p = PlayerAt(SelectedPane());
  if (!p) return;
  // Negative positions become 0. The time the player aims for is shown, and the strip refreshes
  // only when the drag ends.
  const std::uint32_t target = p->OnPositionTrackbar(thumbTrack, static_cast<std::uint32_t>(std::max(0, position)));
  strip_->SetTime(QString::fromStdString(FormatPlayTime(target)));
  if (!thumbTrack) RefreshTransport();
}

void LocalPlayback::RefreshTransport() {
  // In full screen the strip is left alone.
  if (host_.isFullScreen()) return;
  const LocalFilePlayer* p = PlayerAt(SelectedPane());
  if (!p) {
    strip_->Hide();
    return;
  }
  strip_->ShowLocal(p->State() == LocalPlayState::kPlaying, p->State() == LocalPlayState::kFast);
}

}  // namespace dvr::viewer
