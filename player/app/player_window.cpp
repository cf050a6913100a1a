/*
 * Runs the window's transport, file and status logic. Commands map ids to handlers, and each
 * handler drives the one DvrPlayer and sets the buttons, menu items and status text. The reader's
 * events come back as queued signals tagged with the player's serial. Every handler drops events
 * whose serial is not serial_, so a retired player's late events do nothing. Opening a file bumps
 * serial_, points LatestPicture at the new serial and builds a new WindowSink and DvrPlayer.
 * Closing or replacing a file hands the old player, then its sink, to the retirer.
 */
#include "player/app/player_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QScreen>
#include <QStatusBar>
#include <QVBoxLayout>
#include <cstdio>

#include "player/app/dropped_keys.h"
#include "player/app/player_strings.h"

namespace dvr::player {

namespace {

// The play controls: greyed together, enabled together.
constexpr int kPlayButtons[] = {cmd::kPlay, cmd::kPause, cmd::kStop, cmd::kForward,
                                cmd::kStep, cmd::kRecord, cmd::kPrint, cmd::kSaveBmp};
// These are greyed and enabled together with the play buttons. Close is among them, so Close is
// greyed while nothing is open.
constexpr int kPlayMenuItems[] = {cmd::kClose,     cmd::kPlay,     cmd::kPause,    cmd::kStop,    cmd::kSpeedHalf,
                                  cmd::kSpeed2X,   cmd::kSpeed4X,  cmd::kSpeed8X,  cmd::kSpeed16X};
// The speed submenu is greyed on stop, because a speed change needs a running player.
constexpr int kSpeedItems[] = {cmd::kSpeedHalf, cmd::kSpeed2X, cmd::kSpeed4X, cmd::kSpeed8X, cmd::kSpeed16X};

}  // namespace

// Minutes do not wrap at 60: 3725000 ms gives "62:05 / ..." with the total already split by the
// caller.
QString TwoDigitTime(std::uint64_t ms, int totalMinutes, int totalSeconds) {
  return QString::asprintf("%02d:%02d / %02d:%02d", static_cast<int>(ms / 60000), static_cast<int>(ms / 1000 % 60),
                           totalMinutes, totalSeconds);
}

namespace {

QString MinutesSeconds(std::uint64_t ms) {
  return QString::asprintf("%02d:%02d", static_cast<int>(ms / 60000), static_cast<int>(ms / 1000 % 60));
}

}  // namespace

PlayerWindow::PlayerWindow(PlayerWindowSetup setup, QWidget* parent)
    : QMainWindow(parent), setup_(std::move(setup)), stills_(std::make_unique<StillWriter>([this](const std::string& why) {
        const QString text = QString::fromStdString(why);
        QMetaObject::invokeMethod(this, [this, text] { ShowMessage(text); }, Qt::QueuedConnection);
      })) {
  setObjectName("playerWindow");
  setWindowTitle(text::kCaption);
  progressTimer_.setInterval(1000);
  connect(&progressTimer_, &QTimer::timeout, this, &PlayerWindow::OnProgressTimer);
  // The reader's signals arrive queued, on this thread.
  connect(this, &PlayerWindow::fileOpened, this, &PlayerWindow::OnFileOpened, Qt::QueuedConnection);
  connect(this, &PlayerWindow::noPicture, this, &PlayerWindow::OnNoPicture, Qt::QueuedConnection);
  connect(this, &PlayerWindow::refused, this, &PlayerWindow::OnRefused, Qt::QueuedConnection);
  connect(this, &PlayerWindow::damaged, this, &PlayerWindow::OnDamaged, Qt::QueuedConnection);
  connect(this, &PlayerWindow::playbackEnded, this, &PlayerWindow::OnPlaybackEnded, Qt::QueuedConnection);
  connect(
      this, &PlayerWindow::repaintRequested, this,
      [this] {
        // The flag is cleared before painting. A picture put during the paint then queues another
        // repaint instead of being lost.
        repaintPending_.store(false);
        RepaintPictures();
      },
      Qt::QueuedConnection);
  connect(this, &PlayerWindow::clipEvent, this, &PlayerWindow::OnClipEvent, Qt::QueuedConnection);

  BuildCentre();
  BuildMenus();
  BuildToolbars();
  BuildCommands();
  status_ = new ElidedLabel(text::kNoPlayer, this);
  status_->setObjectName("statusText");
  statusBar()->setObjectName("statusBar");
  statusBar()->addWidget(status_, 1);
  GreyPlayControls();

  // Built after the centre, because it takes the centre renderer's kind.
  fullScreen_ = std::make_unique<FullScreenWindow>(latest_, renderer_->kind());
  // A picture held back while the one before it was drawn is taken once the drawing is done.
  for (VideoRenderer* r : {renderer_, fullScreen_->renderer()})
    connect(r, &VideoRenderer::WantsPicture, this, &PlayerWindow::RepaintPictures, Qt::QueuedConnection);
  // In full screen a left click toggles play and pause; a right click and Escape both leave full
  // screen.
  connect(fullScreen_->renderer(), &VideoRenderer::LeftClicked, this, &PlayerWindow::ToggleFromClick);
  connect(fullScreen_->renderer(), &VideoRenderer::RightClicked, this, &PlayerWindow::LeaveFullScreen);
  connect(fullScreen_.get(), &FullScreenWindow::EscapePressed, this, &PlayerWindow::LeaveFullScreen);
  // The dropped keys of the player's own windows only: its dialogs get every key.
  qApp->installEventFilter(new DroppedKeysFilter({this, fullScreen_.get()}, this));
  ApplyVolume(kVolumeStart);
  // The window starts in the small layout, with no picture size known yet.
  ApplyDisplayMode(true, QSize());
  // The save dialog starts in the snapshot folder: made where the stills are written.
  if (!setup_.snapshotFolder.empty()) {
    // Posted to the StillWriter's thread so making the folder never blocks the window. The task
    // ignores any error left in ec and returns an empty string.
    stills_->Post([folder = setup_.snapshotFolder] {
      std::error_code ec;
      std::filesystem::create_directories(folder, ec);
      return std::string();
    });
  }
}

PlayerWindow::~PlayerWindow() {
  // The timer is stopped first so no tick reads a player being retired. Then the player is handed
  // to the retirer, then the StillWriter is joined; retirer_ itself is destroyed last as a member.
  progressTimer_.stop();
  RetirePlayer();
  stills_.reset();
}

bool PlayerWindow::RunCommand(int id) {
  const auto it = commands_.find(id);
  if (it == commands_.end()) return false;
  it->second();
  return true;
}

void PlayerWindow::RequestRepaint() {
  // exchange collapses a burst of reader requests into one queued signal, until the handler in the
  // constructor clears the flag.
  if (repaintPending_.exchange(true)) return;
  emit repaintRequested();
}

// --- control states ---

void PlayerWindow::SetButton(int id, int state) {
  const auto it = buttons_.find(id);
  if (it == buttons_.end()) return;
  // Greyed disables the action, checked presses it, and enabled clears both.
  it->second->setEnabled(state != kButtonGreyed);
  it->second->setChecked(state == kButtonChecked);
}

int PlayerWindow::ButtonStateOf(int id) const {
  const auto it = buttons_.find(id);
  // 0 for an id with no button: it is not a ButtonState value.
  if (it == buttons_.end()) return 0;
  if (!it->second->isEnabled()) return kButtonGreyed;
  return it->second->isChecked() ? kButtonChecked : kButtonEnabled;
}

bool PlayerWindow::MenuItemEnabled(int id) const {
  const auto it = menuItems_.find(id);
  return it != menuItems_.end() && it->second->isEnabled();
}

bool PlayerWindow::MenuItemChecked(int id) const {
  const auto it = menuItems_.find(id);
  return it != menuItems_.end() && it->second->isChecked();
}

void PlayerWindow::GreyPlayControls() {
  for (int id : kPlayButtons) SetButton(id, kButtonGreyed);
  // Buttons and menu items are greyed alike, as when no file is open.
  for (int id : kPlayMenuItems) menuItems_[id]->setEnabled(false);
}

void PlayerWindow::EnablePlayControls() {
  for (int id : kPlayButtons) SetButton(id, kButtonEnabled);
  // Play is shown pressed because enabling follows starting play; Record keeps showing a request
  // still pending.
  SetButton(cmd::kPlay, kButtonChecked);
  SetButton(cmd::kRecord, recordRequested_ ? kButtonChecked : kButtonEnabled);
  for (int id : kPlayMenuItems) menuItems_[id]->setEnabled(true);
}

// Stop, end of file and a new open leave the controls so: Play can start again, nothing else.
void PlayerWindow::ControlsAsStopped() {
  // A Record request ends with the stop, both here and in the player.
  recordRequested_ = false;
  if (player_) player_->SetRecordRequested(false);
  for (int id : kPlayButtons) SetButton(id, kButtonGreyed);
  SetButton(cmd::kPlay, kButtonEnabled);
  for (int id : kSpeedItems) menuItems_[id]->setEnabled(false);
  menuItems_[cmd::kPause]->setEnabled(false);
  menuItems_[cmd::kStop]->setEnabled(false);
  menuItems_[cmd::kPlay]->setEnabled(true);
  // Close stays enabled while a player exists, even when it is stopped.
  menuItems_[cmd::kClose]->setEnabled(player_ != nullptr);
  SetStatus(text::kStoppedShort);
}

void PlayerWindow::SetStatus(const QString& t) { status_->SetFullText(t); }
QString PlayerWindow::StatusText() const { return status_->FullText(); }
QString PlayerWindow::ShownStatusText() const { return status_->ShownText(); }
QString PlayerWindow::TimeText() const { return timeLabel_->text(); }

QString PlayerWindow::StateStatusText() const {
  if (!player_) return text::kNoPlayer;
  switch (player_->state()) {
    case PlayerState::Playing: return text::kPlaying;
    case PlayerState::Paused: return text::kPaused;
    case PlayerState::FastOrSlow: return text::kForward;
    case PlayerState::Stopped: return text::kStopped;
    // A single step shows the opening text, matching OnFileOpen.
    case PlayerState::SingleStep: return text::kOpening;
  }
  return text::kNoPlayer;
}

void PlayerWindow::ResetPositionDisplay() {
  progressTimer_.stop();
  // The slider runs 0 to 1000, as OnProgressTimer sets it.
  positionSlider_->setValue(0);
  timeLabel_->setText(text::kTimeCleared);
}

void PlayerWindow::RestartProgressTimer() { progressTimer_.start(); }

void PlayerWindow::ShowMessage(const QString& t) {
  lastMessage_ = t;
  emit messageShown(t);
  // Parented to the window the user is looking at, never modal: nothing here waits on it.
  QWidget* parent = fullScreenOn_ ? static_cast<QWidget*>(fullScreen_.get()) : this;
  auto* box = new QMessageBox(QMessageBox::Warning, text::kCaption, t, QMessageBox::Ok, parent);
  box->setObjectName("playerMessage");
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::NonModal);
  box->show();
  // A QPointer, so it turns null once the box deletes itself on close.
  messageBox_ = box;
}

// --- transport ---

void PlayerWindow::OnPlay() {
  // When already playing nothing happens, so a second Play leaves the timer and controls as they
  // are.
  if (!player_ || player_->state() == PlayerState::Playing) return;
  // From the stopped state the reader opens the file; what it found comes back as fileOpened.
  player_->StartPlaying();
  RestartProgressTimer();
  EnablePlayControls();
  SetStatus(text::kPlaying);
}

void PlayerWindow::OnFileOpened(quint64 serial, bool ok, const QString& error, quint32 durationMs) {
  // A result from a retired player, or one coming after Close, is dropped.
  if (serial != serial_ || !player_) return;
  if (!ok) {
    // On failure the user is told, and the controls and position go back to the stopped state.
    ShowMessage(QString("%1 cannot be played: %2").arg(path_, error));
    ControlsAsStopped();
    ResetPositionDisplay();
    // This replaces the short Stopped text that ControlsAsStopped set.
    SetStatus(text::kStopped);
    return;
  }
  durationMs_ = durationMs;
  // The totals are split once here: 125000 ms gives 2 minutes and 5 seconds for the time label.
  totalMinutes_ = static_cast<int>(durationMs_ / 60000);
  totalSeconds_ = static_cast<int>(durationMs_ / 1000 % 60);
}

void PlayerWindow::OnNoPicture(quint64 serial, const QString& refused) {
  if (serial != serial_ || !player_) return;
  // An empty `refused` means the pictures simply do not decode.
  if (refused.isEmpty()) {
    SetStatus(text::kNoPicture);
    ShowMessage(QString("%1 plays, but none of its pictures can be shown: they do not decode.").arg(path_));
    return;
  }
  SetStatus(QString(text::kNoPictureRefusedFormat).arg(refused));
  ShowMessage(QString("%1 plays, but none of its pictures can be shown: they are refused for %2.").arg(path_, refused));
}

// On the status line: the pictures that do decode play on.
void PlayerWindow::OnRefused(quint64 serial, const QString& what) {
  if (serial != serial_ || !player_) return;
  SetStatus(QString(text::kRefusedFormat).arg(what));
}

// On the status line, not in a box: playing goes on by itself, and a file with many bad records
// must not stack boxes.
void PlayerWindow::OnDamaged(quint64 serial, quint32 afterMs, quint32 resumeMs) {
  if (serial != serial_ || !player_) return;
  SetStatus(QString(text::kDamagedFormat).arg(MinutesSeconds(afterMs), MinutesSeconds(resumeMs)));
}

void PlayerWindow::OnPause() {
  // The player is paused only from playing or fast or slow play; the Paused status is shown in
  // every case.
  if (player_ && (player_->state() == PlayerState::Playing || player_->state() == PlayerState::FastOrSlow)) {
    player_->Pause();
    progressTimer_.stop();
    SetButton(cmd::kPause, kButtonChecked);
    SetButton(cmd::kPlay, kButtonEnabled);
  }
  SetStatus(text::kPaused);
}

void PlayerWindow::OnStop() {
  // The controls are set first, so the status and Record are reset even when there is no player.
  ControlsAsStopped();
  if (player_) {
    player_->RequestStop();
    ResetPositionDisplay();
  }
}

void PlayerWindow::OnForward() {
  // durationMs_ stays 0 until fileOpened reports success. Forward, speeds and step are ignored
  // until then.
  if (!player_ || durationMs_ == 0) return;
  SetStatus(text::kForward);
  RestartProgressTimer();
  player_->SetSpeed(kSpeed16X);
}

void PlayerWindow::OnSpeed(int code) {
  if (!player_ || durationMs_ == 0) return;
  SetButton(cmd::kForward, kButtonChecked);
  SetButton(cmd::kPlay, kButtonEnabled);
  SetButton(cmd::kPause, kButtonEnabled);
  // Any code not listed maps to the 16x item.
  const int item = code == kSpeed2X    ? cmd::kSpeed2X
                   : code == kSpeed4X  ? cmd::kSpeed4X
                   : code == kSpeed8X  ? cmd::kSpeed8X
                   : code == kSpeedHalf ? cmd::kSpeedHalf
                                        : cmd::kSpeed16X;
  menuItems_[item]->setChecked(true);
  RestartProgressTimer();
  player_->SetSpeed(code);
}

void PlayerWindow::OnStep() {
  if (!player_ || durationMs_ == 0) return;
  player_->Step();
  progressTimer_.stop();
  SetButton(cmd::kPlay, kButtonEnabled);
  SetButton(cmd::kPause, kButtonEnabled);
  SetButton(cmd::kForward, kButtonEnabled);
  SetStatus(text::kStep);
}

void PlayerWindow::OnRecordToggle() {
  // The request toggles even without a player, and is passed on when a player exists.
  recordRequested_ = !recordRequested_;
  if (player_) player_->SetRecordRequested(recordRequested_);
  if (recordRequested_) {
    clipFailure_.clear();
    SetStatus(text::kClipRecording);
    SetButton(cmd::kRecord, kButtonChecked);
  } else if (!clipFailure_.isEmpty()) {
    // A clip that could not be written is never reported as done.
    SetStatus(QString(text::kClipFailedFormat).arg(clipFailure_));
    SetButton(cmd::kRecord, kButtonEnabled);
  } else {
    // The folder is resolved as in OpenStartFolder's fallback, so it shows absolute and
    // normalised.
    const QString folder = QString::fromStdString(std::filesystem::absolute(setup_.clipFolder).lexically_normal().string());
    // The name is empty when no clip event has arrived yet.
    QString name = lastClipPath_.isEmpty() ? QString() : QString::fromStdString(std::filesystem::path(lastClipPath_.toStdString()).filename().string());
    SetStatus(QString(text::kClipDoneFormat).arg(folder, name));
    SetButton(cmd::kRecord, kButtonEnabled);
  }
}

void PlayerWindow::OnClipEvent(quint64 serial, int kind, const QString& path, const QString& reason) {
  // There is no player_ check here: a matching serial is enough. Every kind records the path. A
  // failure also sets clipFailure_, so turning Record off reports the failure and not a finished
  // clip.
  if (serial != serial_) return;
  lastClipPath_ = path;
  if (kind != static_cast<int>(ClipEventKind::Failed)) return;
  clipFailure_ = reason;
  SetStatus(QString(text::kClipFailedFormat).arg(reason));
  ShowMessage("The clip " + path + " could not be written: " + reason);
}

void PlayerWindow::OnMute() {
  muted_ = !muted_;
  muteIcon_->setIcon(style()->standardIcon(muted_ ? QStyle::SP_MediaVolumeMuted : QStyle::SP_MediaVolume));
  muteIcon_->setProperty("muted", muted_);
  menuItems_[cmd::kMute]->setChecked(muted_);
  if (player_) player_->SetSoundOn(!muted_);
}

void PlayerWindow::OnVolume(int delta) {
  // Clamped to 0..32: at 30 a step of +4 gives 32, and at 2 a step of -4 gives 0.
  volumeSlider_->setValue(std::clamp(volume_ + delta, 0, kVolumeMax));
  // The volume line on stdout as scripts watching the player read it; keep it as it is.
  std::printf("m_wCurrentVolume = %d\n", volume_);
  std::fflush(stdout);
}

// The slider's value is the sound's gain: 0 silent, 32 as recorded.
void PlayerWindow::ApplyVolume(int volume) {
  volume_ = std::clamp(volume, 0, kVolumeMax);
  // The gain is applied only when the process has sound output.
  if (setup_.audio) setup_.audio->Ring().SetVolume(volume_);
}

// --- files ---

void PlayerWindow::OnFileOpen() {
  SetStatus(text::kOpening);
  const QString folder = OpenStartFolder();
  // Tests replace the dialog through chooseOpenFile.
  const QString chosen = chooseOpenFile ? chooseOpenFile(folder)
                                        : QFileDialog::getOpenFileName(nullptr, text::kOpenTitle, folder, text::kOpenFilter);
  if (chosen.isEmpty()) {
    // A single step shows the opening text until the step is through.
    if (!player_ || player_->state() != PlayerState::SingleStep) SetStatus(StateStatusText());
    return;
  }
  OpenWithNewPlayer(chosen);
}

QString PlayerWindow::OpenStartFolder() const {
  // While a file is open this is its folder: for /data/a.dvr it is /data.
  if (player_ && !path_.isEmpty()) return QFileInfo(path_).absolutePath();
  // The folder Rewindor was started in, where clips are written too.
  return QString::fromStdString(std::filesystem::absolute(setup_.clipFolder).lexically_normal().string());
}

void PlayerWindow::OpenFileByPath(const QString& path) {
  if (path.isEmpty()) return;
  OpenWithNewPlayer(path);
}

void PlayerWindow::OpenWithNewPlayer(const QString& path) {
  // The order matters. The controls are stopped and the old player retired. Then serial_ is
  // bumped, and LatestPicture accepts only the new serial with an emptied picture, which is
  // repainted. No frame of the old file stays on screen, and late Puts from the old reader are
  // ignored.
  ControlsAsStopped();
  if (player_) ResetPositionDisplay();
  RetirePlayer();
  path_ = path;
  serial_ += 1;
  latest_.Accept(serial_);
  RepaintPictures();
  sink_ = std::make_unique<WindowSink>(this, latest_, serial_, setup_.clock ? *setup_.clock : SystemClock(),
                                       RefreshIntervalMs(screen() ? screen()->refreshRate() : 0));
  PlayerSetup ps;
  ps.path = path.toStdString();
  ps.sink = sink_.get();
  ps.audio = setup_.audio;
  ps.clock = setup_.clock;
  ps.clipFolder = setup_.clipFolder;
  player_ = std::make_unique<DvrPlayer>(std::move(ps));
  player_->SetSoundOn(!muted_);
  // The length is unknown until fileOpened arrives for this serial.
  durationMs_ = 0;
  totalMinutes_ = totalSeconds_ = 0;
  menuItems_[cmd::kClose]->setEnabled(true);
  // OnPlay starts the player; from the stopped state its reader opens the file.
  OnPlay();
}

void PlayerWindow::OnFileClose() {
  if (!player_) return;
  RetirePlayer();
  ResetPositionDisplay();
  GreyPlayControls();
  SetStatus(text::kNoPlayer);
}

void PlayerWindow::RetirePlayer() {
  if (!player_) return;
  // A stop is asked for first, so the reader can end before the retirer joins it.
  player_->RequestStop();
  // The reader ends within one pacing slice; it is joined off the window's thread, the player
  // before the sink it reports to.
  retirer_.Retire(std::move(player_));
  retirer_.Retire(std::move(sink_));
  // serial_ is bumped before each Accept, so no player ever uses serial 0. Accept(0) empties the
  // picture and ignores Puts from every player until the next open.
  latest_.Accept(0);
}

void PlayerWindow::OnExit() {
  progressTimer_.stop();
  RetirePlayer();
  GreyPlayControls();
  positionSlider_->setValue(0);
  timeLabel_->setText(text::kTimeCleared);
  fullScreen_->hide();
  hide();
  QApplication::quit();
}

void PlayerWindow::closeEvent(QCloseEvent* e) {
  // The close is always accepted; OnExit then quits the application.
  e->accept();
  OnExit();
}

void PlayerWindow::OnAbout() {
  // exec runs the dialog's own event loop until OK is pressed.
  QDialog about(this);
  about.setObjectName("aboutDialog");
  about.setWindowTitle(text::kAboutTitle);
  auto* layout = new QVBoxLayout(&about);
  layout->addWidget(new QLabel(text::kAboutVersion, &about));
  auto* ok = new QDialogButtonBox(QDialogButtonBox::Ok, &about);
  connect(ok, &QDialogButtonBox::accepted, &about, &QDialog::accept);
  layout->addWidget(ok);
  about.exec();
}

// --- progress, end of file ---

void PlayerWindow::OnProgressTimer() {
  // The slider is not moved while the user drags it.
  if (!player_ || sliderDragging_) return;
  const std::uint64_t position = player_->GetPlayPosition();
  // Per mille of the length: 30000 of 120000 ms gives 250. The value is capped at 1000 past the
  // reported length, and is 0 while the length is unknown.
  const std::uint64_t slider = durationMs_ == 0 ? 0 : std::min<std::uint64_t>(1000, position * 1000 / durationMs_);
  positionSlider_->setValue(static_cast<int>(slider));
  timeLabel_->setText(TwoDigitTime(position, totalMinutes_, totalSeconds_));
}

void PlayerWindow::OnPlaybackEnded(quint64 serial) {
  // A player that plays again was started after this end was posted: it plays on.
  if (serial != serial_ || !player_ || player_->state() != PlayerState::Stopped) return;
  ControlsAsStopped();
  ResetPositionDisplay();
}

void PlayerWindow::ToggleFromClick() {
  if (!player_) return;
  // In other states, such as stopped or fast play, a click does nothing.
  if (player_->state() == PlayerState::Paused) OnPlay();
  else if (player_->state() == PlayerState::Playing) OnPause();
}

}  // namespace dvr::player
