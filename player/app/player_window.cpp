#include "player/app/player_window.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QStatusBar>
#include <QStyle>
#include <QVBoxLayout>
#include <cstdio>

#include "display/picture_output.h"
#include "display/snapshot_image.h"
#include "player/app/player_strings.h"

namespace dvr::player {

namespace {

QString TwoDigitTime(std::uint64_t ms, int totalMinutes, int totalSeconds) {
  return QString::asprintf("%02d:%02d / %02d:%02d", static_cast<int>(ms / 60000), static_cast<int>(ms / 1000 % 60),
                           totalMinutes, totalSeconds);
}

// The play controls: greyed together, enabled together.
constexpr int kPlayButtons[] = {cmd::kPlay, cmd::kPause, cmd::kStop, cmd::kForward,
                                cmd::kStep, cmd::kRecord, cmd::kPrint, cmd::kSaveBmp};
constexpr int kPlayMenuItems[] = {cmd::kClose,     cmd::kPlay,     cmd::kPause,    cmd::kStop,    cmd::kSpeedHalf,
                                  cmd::kSpeed2X,   cmd::kSpeed4X,  cmd::kSpeed8X,  cmd::kSpeed16X};
constexpr int kSpeedItems[] = {cmd::kSpeedHalf, cmd::kSpeed2X, cmd::kSpeed4X, cmd::kSpeed8X, cmd::kSpeed16X};

}  // namespace

// The player's sink: the picture into LatestPicture, and one queued repaint at a time.
class PlayerWindow::WindowSink final : public PlayerSink {
 public:
  WindowSink(PlayerWindow* window, LatestPicture& latest, quint64 serial)
      : window_(window), latest_(latest), serial_(serial) {}

  // The picture goes under LatestPicture's lock; the window is only woken by a signal that
  // carries nothing, so nothing built on this thread is read on the window's.
  void Present(const PlayerPicture& p) override {
    latest_.Put(serial_, p.yuy2, p.width, p.height, p.dateTime);
    if (window_->repaintPending_.exchange(true)) return;
    emit window_->repaintRequested();
  }
  void PlaybackEnded() override { emit window_->playbackEnded(serial_); }
  void Clip(const ClipEvent& e) override {
    emit window_->clipEvent(serial_, static_cast<int>(e.kind), QString::fromStdString(e.path),
                            QString::fromStdString(e.reason));
  }

 private:
  PlayerWindow* window_;
  LatestPicture& latest_;
  quint64 serial_;
};

FullScreenWindow::FullScreenWindow(const LatestPicture& source, RendererKind kind)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint) {
  setObjectName("fullScreenWindow");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  renderer_ = new VideoRenderer(source, kind, this);
  renderer_->setObjectName("fullScreenRenderer");
  layout->addWidget(renderer_);
}

PlayerWindow::PlayerWindow(PlayerWindowSetup setup, QWidget* parent) : QMainWindow(parent), setup_(std::move(setup)) {
  setObjectName("playerWindow");
  setWindowTitle(text::kCaption);
  progressTimer_.setInterval(1000);
  connect(&progressTimer_, &QTimer::timeout, this, &PlayerWindow::OnProgressTimer);
  // The reader's signals arrive queued, on this thread.
  connect(this, &PlayerWindow::playbackEnded, this, &PlayerWindow::OnPlaybackEnded, Qt::QueuedConnection);
  connect(
      this, &PlayerWindow::repaintRequested, this,
      [this] {
        repaintPending_.store(false);
        RepaintPictures();
      },
      Qt::QueuedConnection);
  connect(this, &PlayerWindow::clipEvent, this, &PlayerWindow::OnClipEvent, Qt::QueuedConnection);
  connect(this, &PlayerWindow::smallPicture, this, [this] { ApplyDisplayMode(true); }, Qt::QueuedConnection);
  connect(this, &PlayerWindow::largePicture, this, [this] { ApplyDisplayMode(false); }, Qt::QueuedConnection);

  BuildCentre();
  BuildMenus();
  BuildToolbars();
  status_ = new QLabel(text::kNoPlayer, this);
  status_->setObjectName("statusText");
  statusBar()->setObjectName("statusBar");
  statusBar()->addWidget(status_, 1);
  GreyPlayControls();

  fullScreen_ = std::make_unique<FullScreenWindow>(latest_, renderer_->kind());
  connect(fullScreen_->renderer(), &VideoRenderer::LeftClicked, this, &PlayerWindow::ToggleFromClick);
  connect(fullScreen_->renderer(), &VideoRenderer::RightClicked, this, &PlayerWindow::LeaveFullScreen);

  commands_ = {
      {cmd::kCloseBox, [this] { OnExit(); }},      {cmd::kExit, [this] { OnExit(); }},
      {cmd::kAbout, [this] { OnAbout(); }},        {cmd::kOpen, [this] { OnFileOpen(); }},
      {cmd::kOpenAlias, [this] { OnFileOpen(); }}, {cmd::kClose, [this] { OnFileClose(); }},
      {cmd::kPlay, [this] { OnPlay(); }},          {cmd::kPlayAlias, [this] { OnPlay(); }},
      {cmd::kPause, [this] { OnPause(); }},        {cmd::kStop, [this] { OnStop(); }},
      {cmd::kStopAlias, [this] { OnStop(); }},     {cmd::kForward, [this] { OnForward(); }},
      {cmd::kSpeedHalf, [this] { OnSpeed(kSpeedHalf); }},
      {cmd::kSpeed2X, [this] { OnSpeed(kSpeed2X); }},
      {cmd::kSpeed4X, [this] { OnSpeed(kSpeed4X); }},
      {cmd::kSpeed8X, [this] { OnSpeed(kSpeed8X); }},
      {cmd::kSpeed16X, [this] { OnSpeed(kSpeed16X); }},
      {cmd::kStep, [this] { OnStep(); }},          {cmd::kRecord, [this] { OnRecordToggle(); }},
      {cmd::kSaveBmp, [this] { OnSaveBmp(); }},    {cmd::kPrint, [this] { OnPrint(); }},
      {cmd::kVolumeUp, [this] { OnVolume(kVolumeStep); }},
      {cmd::kVolumeDown, [this] { OnVolume(-kVolumeStep); }},
      {cmd::kMute, [this] { OnMute(); }},          {cmd::kMuteIcon, [this] { OnMute(); }},
  };
  ApplyDisplayMode(true);
}

PlayerWindow::~PlayerWindow() {
  progressTimer_.stop();
  RetirePlayer();
  for (Retiring& r : retiring_)
    if (r.thread.joinable()) r.thread.join();
  retiring_.clear();
}

void PlayerWindow::BuildCentre() {
  auto* centre = new QWidget(this);
  auto* column = new QVBoxLayout(centre);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  renderer_ = new VideoRenderer(latest_, setup_.renderer, centre);
  renderer_->setObjectName("videoRenderer");
  connect(renderer_, &VideoRenderer::LeftClicked, this, &PlayerWindow::ToggleFromClick);
  connect(renderer_, &VideoRenderer::RightClicked, this, &PlayerWindow::EnterFullScreen);
  connect(renderer_, &VideoRenderer::FileDropped, this, &PlayerWindow::OpenFileByPath);
  connect(renderer_, &VideoRenderer::FellBackToPainter, this,
          [this](const QString& why) { ShowMessage("OpenGL is not available; pictures are drawn without it: " + why); });
  column->addWidget(renderer_, 1);

  auto* positionRow = new QHBoxLayout();
  positionSlider_ = new QSlider(Qt::Horizontal, centre);
  positionSlider_->setObjectName("positionSlider");
  positionSlider_->setRange(0, 1000);
  positionSlider_->setTickPosition(QSlider::NoTicks);
  timeLabel_ = new QLabel("00:00", centre);
  timeLabel_->setObjectName("timeLabel");
  timeLabel_->setAlignment(Qt::AlignCenter);
  timeLabel_->setMinimumWidth(120);
  positionRow->addWidget(positionSlider_, 1);
  positionRow->addWidget(timeLabel_);
  column->addLayout(positionRow);
  connect(positionSlider_, &QSlider::sliderPressed, this, [this] { sliderDragging_ = true; });
  connect(positionSlider_, &QSlider::sliderMoved, this, [this](int value) {
    if (!player_) return;
    const std::uint32_t target =
        player_->SeekToSliderPosition(DvrPlayer::kScrollThumbTrack, static_cast<std::uint32_t>(value));
    timeLabel_->setText(TwoDigitTime(target, totalMinutes_, totalSeconds_));
  });
  connect(positionSlider_, &QSlider::sliderReleased, this, [this] {
    if (player_) player_->SeekToSliderPosition(0, static_cast<std::uint32_t>(positionSlider_->value()));
    sliderDragging_ = false;
  });
  connect(positionSlider_, &QSlider::actionTriggered, this, [this](int action) {
    if (action == QAbstractSlider::SliderMove || action == QAbstractSlider::SliderNoAction) return;
    // Steps and pages: the slider has its new position once the action is through.
    QTimer::singleShot(0, this, [this] {
      if (player_ && !positionSlider_->isSliderDown())
        player_->SeekToSliderPosition(0, static_cast<std::uint32_t>(positionSlider_->value()));
    });
  });

  auto* transportRow = new QHBoxLayout();
  transportRow->setObjectName("transportRow");
  auto* transport = new QToolBar(centre);
  transport->setObjectName("transportToolbar");
  transport->setIconSize(QSize(24, 24));
  transportRow->addWidget(transport);
  transportRow->addStretch(1);
  muteIcon_ = new QToolButton(centre);
  muteIcon_->setObjectName("muteIcon");
  muteIcon_->setAutoRaise(true);
  muteIcon_->setIcon(style()->standardIcon(QStyle::SP_MediaVolume));
  connect(muteIcon_, &QToolButton::clicked, this, [this] { RunCommand(cmd::kMuteIcon); });
  transportRow->addWidget(muteIcon_);
  volumeSlider_ = new QSlider(Qt::Horizontal, centre);
  volumeSlider_->setObjectName("volumeSlider");
  volumeSlider_->setRange(0, kVolumeMax);
  volumeSlider_->setPageStep(kVolumeStep);
  volumeSlider_->setSingleStep(1);
  volumeSlider_->setValue(kVolumeStart);
  volumeSlider_->setFixedWidth(83);
  connect(volumeSlider_, &QSlider::valueChanged, this,
          [this](int v) { volume_ = std::clamp(v, 0, kVolumeMax); });
  transportRow->addWidget(volumeSlider_);
  column->addLayout(transportRow);
  setCentralWidget(centre);

  AddButton(transport, cmd::kPlay, "Play", QStyle::SP_MediaPlay);
  AddButton(transport, cmd::kPause, "Pause", QStyle::SP_MediaPause);
  AddButton(transport, cmd::kStop, "Stop", QStyle::SP_MediaStop);
  AddButton(transport, cmd::kForward, "Forward", QStyle::SP_MediaSeekForward);
  AddButton(transport, cmd::kStep, "Step", QStyle::SP_MediaSkipForward);
  transport->addSeparator();
  AddButton(transport, cmd::kRecord, "Record", QStyle::SP_DialogYesButton);
}

QAction* PlayerWindow::AddButton(QToolBar* bar, int id, const QString& label, QStyle::StandardPixmap icon) {
  QAction* a = bar->addAction(style()->standardIcon(icon), label);
  a->setObjectName(QString("button%1").arg(id));
  a->setToolTip(label);
  a->setCheckable(true);
  // The command sets the button's state itself.
  connect(a, &QAction::triggered, this, [this, a, id] {
    a->setChecked(!a->isChecked());
    RunCommand(id);
  });
  buttons_[id] = a;
  return a;
}

QAction* PlayerWindow::AddCommandAction(QMenu* menu, int id, const QString& label) {
  QAction* a = menu->addAction(label);
  a->setObjectName(QString("menu%1").arg(id));
  connect(a, &QAction::triggered, this, [this, id] { RunCommand(id); });
  menuItems_[id] = a;
  return a;
}

void PlayerWindow::BuildMenus() {
  QMenuBar* bar = menuBar();
  bar->setObjectName("menu373");
  QMenu* file = bar->addMenu("&File");
  file->setObjectName("menuFile");
  AddCommandAction(file, cmd::kOpen, "&Open");
  AddCommandAction(file, cmd::kClose, "&Close");
  file->addSeparator();
  AddCommandAction(file, cmd::kExit, "E&xit");
  QMenu* play = bar->addMenu("&Play");
  play->setObjectName("menuPlay");
  AddCommandAction(play, cmd::kPlay, "&Play");
  AddCommandAction(play, cmd::kPause, "P&ause");
  AddCommandAction(play, cmd::kStop, "&Stop");
  QMenu* forward = play->addMenu("&Forward");
  forward->setObjectName("menuForward");
  auto* speeds = new QActionGroup(this);
  for (auto [id, label] : {std::pair{cmd::kSpeedHalf, "1/2X"}, std::pair{cmd::kSpeed2X, "2X"},
                           std::pair{cmd::kSpeed4X, "4X"}, std::pair{cmd::kSpeed8X, "8X"},
                           std::pair{cmd::kSpeed16X, "16X"}}) {
    QAction* a = AddCommandAction(forward, id, label);
    a->setCheckable(true);
    speeds->addAction(a);
  }
  play->addSeparator();
  AddCommandAction(play, cmd::kVolumeUp, "Volume UP");
  AddCommandAction(play, cmd::kVolumeDown, "Volume DOWN");
  AddCommandAction(play, cmd::kMute, "Mute")->setCheckable(true);
  QMenu* help = bar->addMenu("&Help");
  help->setObjectName("menuHelp");
  AddCommandAction(help, cmd::kAbout, "&About");
}

void PlayerWindow::BuildToolbars() {
  QToolBar* tools = addToolBar("Tools");
  tools->setObjectName("toolsToolbar");
  tools->setMovable(false);
  tools->setIconSize(QSize(24, 24));
  QAction* open = tools->addAction(style()->standardIcon(QStyle::SP_DialogOpenButton), "Open");
  open->setObjectName(QString("button%1").arg(cmd::kOpenAlias));
  connect(open, &QAction::triggered, this, [this] { RunCommand(cmd::kOpenAlias); });
  tools->addSeparator();
  AddButton(tools, cmd::kPrint, "Print", QStyle::SP_FileDialogDetailedView);
  AddButton(tools, cmd::kSaveBmp, "Save BMP", QStyle::SP_DialogSaveButton);
}

bool PlayerWindow::RunCommand(int id) {
  const auto it = commands_.find(id);
  if (it == commands_.end()) return false;
  it->second();
  return true;
}

// --- control states ---

void PlayerWindow::SetButton(int id, int state) {
  const auto it = buttons_.find(id);
  if (it == buttons_.end()) return;
  it->second->setEnabled(state != kButtonGreyed);
  it->second->setChecked(state == kButtonChecked);
}

int PlayerWindow::ButtonStateOf(int id) const {
  const auto it = buttons_.find(id);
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
  for (int id : kPlayMenuItems) menuItems_[id]->setEnabled(false);
}

void PlayerWindow::EnablePlayControls() {
  for (int id : kPlayButtons) SetButton(id, kButtonEnabled);
  SetButton(cmd::kPlay, kButtonChecked);
  SetButton(cmd::kRecord, recordRequested_ ? kButtonChecked : kButtonEnabled);
  for (int id : kPlayMenuItems) menuItems_[id]->setEnabled(true);
}

// Stop, end of file and a new open leave the controls so: Play can start again, nothing else.
void PlayerWindow::ControlsAsStopped() {
  recordRequested_ = false;
  if (player_) player_->SetRecordRequested(false);
  for (int id : kPlayButtons) SetButton(id, kButtonGreyed);
  SetButton(cmd::kPlay, kButtonEnabled);
  for (int id : kSpeedItems) menuItems_[id]->setEnabled(false);
  menuItems_[cmd::kPause]->setEnabled(false);
  menuItems_[cmd::kStop]->setEnabled(false);
  menuItems_[cmd::kPlay]->setEnabled(true);
  menuItems_[cmd::kClose]->setEnabled(player_ != nullptr);
  SetStatus(text::kStoppedShort);
}

void PlayerWindow::SetStatus(const QString& t) { status_->setText(t); }
QString PlayerWindow::StatusText() const { return status_->text(); }
QString PlayerWindow::TimeText() const { return timeLabel_->text(); }

QString PlayerWindow::StateStatusText() const {
  if (!player_) return text::kNoPlayer;
  switch (player_->state()) {
    case PlayerState::Playing: return text::kPlaying;
    case PlayerState::Paused: return text::kPaused;
    case PlayerState::FastOrSlow: return text::kForward;
    case PlayerState::Stopped: return text::kStopped;
    case PlayerState::SingleStep: return text::kOpening;
  }
  return text::kNoPlayer;
}

void PlayerWindow::ResetPositionDisplay() {
  progressTimer_.stop();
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
  messageBox_ = box;
}

// --- transport ---

bool PlayerWindow::StartPlayerOrReport() {
  const PlayerOpenResult r = player_->StartPlaying();
  if (r.ok) return true;
  ShowMessage(QString("%1 cannot be played: %2").arg(path_, QString::fromStdString(r.error)));
  ControlsAsStopped();
  SetStatus(text::kStopped);
  return false;
}

void PlayerWindow::OnPlay() {
  if (!player_ || player_->state() == PlayerState::Playing) return;
  const bool wasStopped = player_->state() == PlayerState::Stopped;
  if (!StartPlayerOrReport()) return;
  if (wasStopped) {
    durationMs_ = player_->header().duration;
    totalMinutes_ = static_cast<int>(durationMs_ / 60000);
    totalSeconds_ = static_cast<int>(durationMs_ / 1000 % 60);
    if (player_->pictureWidth() <= kSmallPictureMaxWidth) emit smallPicture();
    else emit largePicture();
  }
  RestartProgressTimer();
  EnablePlayControls();
  SetStatus(text::kPlaying);
}

void PlayerWindow::OnPause() {
  if (player_ && (player_->state() == PlayerState::Playing || player_->state() == PlayerState::FastOrSlow)) {
    player_->Pause();
    progressTimer_.stop();
    SetButton(cmd::kPause, kButtonChecked);
    SetButton(cmd::kPlay, kButtonEnabled);
  }
  SetStatus(text::kPaused);
}

void PlayerWindow::OnStop() {
  ControlsAsStopped();
  if (player_) {
    player_->RequestStop();
    ResetPositionDisplay();
  }
}

void PlayerWindow::OnForward() {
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
  recordRequested_ = !recordRequested_;
  if (player_) player_->SetRecordRequested(recordRequested_);
  if (recordRequested_) {
    SetStatus(text::kClipRecording);
    SetButton(cmd::kRecord, kButtonChecked);
  } else {
    const QString folder = QString::fromStdString(std::filesystem::absolute(setup_.clipFolder).lexically_normal().string());
    QString name = lastClipPath_.isEmpty() ? QString() : QString::fromStdString(std::filesystem::path(lastClipPath_.toStdString()).filename().string());
    SetStatus(QString(text::kClipDoneFormat).arg(folder, name));
    SetButton(cmd::kRecord, kButtonEnabled);
  }
}

void PlayerWindow::OnClipEvent(quint64 serial, int kind, const QString& path, const QString& reason) {
  if (serial != serial_) return;
  lastClipPath_ = path;
  if (kind == static_cast<int>(ClipEventKind::Failed)) ShowMessage("The clip " + path + " could not be written: " + reason);
}

void PlayerWindow::OnMute() {
  muted_ = !muted_;
  muteIcon_->setIcon(style()->standardIcon(muted_ ? QStyle::SP_MediaVolumeMuted : QStyle::SP_MediaVolume));
  muteIcon_->setProperty("muted", muted_);
  menuItems_[cmd::kMute]->setChecked(muted_);
  if (player_) player_->SetSoundOn(!muted_);
}

void PlayerWindow::OnVolume(int delta) {
  volume_ = std::clamp(volume_ + delta, 0, kVolumeMax);
  volumeSlider_->setValue(volume_);
  std::printf("m_wCurrentVolume = %d\n", volume_);
  std::fflush(stdout);
}

// --- files ---

void PlayerWindow::OnFileOpen() {
  SetStatus(text::kOpening);
  QString chosen;
  if (chooseOpenFile) {
    chosen = chooseOpenFile();
  } else {
    chosen = QFileDialog::getOpenFileName(nullptr, text::kOpenTitle, QString(), text::kOpenFilter);
  }
  if (chosen.isEmpty()) {
    // A single step shows the opening text until the step is through.
    if (!player_ || player_->state() != PlayerState::SingleStep) SetStatus(StateStatusText());
    return;
  }
  OpenWithNewPlayer(chosen);
}

void PlayerWindow::OpenFileByPath(const QString& path) {
  if (path.isEmpty()) return;
  OpenWithNewPlayer(path);
}

void PlayerWindow::OpenWithNewPlayer(const QString& path) {
  ControlsAsStopped();
  if (player_) ResetPositionDisplay();
  RetirePlayer();
  path_ = path;
  serial_ += 1;
  latest_.Accept(serial_);
  RepaintPictures();
  sink_ = std::make_unique<WindowSink>(this, latest_, serial_);
  PlayerSetup ps;
  ps.path = path.toStdString();
  ps.sink = sink_.get();
  ps.audio = setup_.audio;
  ps.clock = setup_.clock;
  ps.clipFolder = setup_.clipFolder;
  player_ = std::make_unique<DvrPlayer>(std::move(ps));
  player_->SetSoundOn(!muted_);
  durationMs_ = 0;
  totalMinutes_ = totalSeconds_ = 0;
  menuItems_[cmd::kClose]->setEnabled(true);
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
  ReapRetired();
  if (!player_) return;
  player_->RequestStop();
  auto done = std::make_shared<std::atomic<bool>>(false);
  // The reader ends within one pacing slice; the join happens off the window's thread.
  std::thread t([p = std::move(player_), s = std::move(sink_), done]() mutable {
    p.reset();
    s.reset();
    done->store(true);
  });
  retiring_.push_back({std::move(t), std::move(done)});
  latest_.Accept(0);
}

void PlayerWindow::ReapRetired() {
  for (auto it = retiring_.begin(); it != retiring_.end();) {
    if (it->done->load()) {
      it->thread.join();
      it = retiring_.erase(it);
    } else {
      ++it;
    }
  }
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
  e->accept();
  OnExit();
}

void PlayerWindow::OnAbout() {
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

// --- progress, end of file, layouts ---

void PlayerWindow::OnProgressTimer() {
  ReapRetired();
  if (!player_ || sliderDragging_) return;
  const std::uint64_t position = player_->GetPlayPosition();
  const std::uint64_t slider = durationMs_ == 0 ? 0 : std::min<std::uint64_t>(1000, position * 1000 / durationMs_);
  positionSlider_->setValue(static_cast<int>(slider));
  timeLabel_->setText(TwoDigitTime(position, totalMinutes_, totalSeconds_));
}

void PlayerWindow::OnPlaybackEnded(quint64 serial) {
  if (serial != serial_ || !player_) return;
  ControlsAsStopped();
  player_->RequestStop();
  ResetPositionDisplay();
}

void PlayerWindow::ApplyDisplayMode(bool small) {
  smallLayout_ = small;
  QSize area(352, 288);
  if (!small && player_ && player_->pictureWidth() > 0) area = QSize(player_->pictureWidth(), player_->pictureHeight());
  renderer_->setMinimumSize(area);
  renderer_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  renderer_->resize(area);
  if (!isMaximized() && !isFullScreen()) {
    // The window shrinks or grows around the new picture area.
    renderer_->setFixedSize(area);
    adjustSize();
    resize(minimumSizeHint().expandedTo(sizeHint()));
    renderer_->setMinimumSize(area);
    renderer_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  }
  RepaintPictures();
}

void PlayerWindow::RepaintPictures() {
  renderer_->Refresh();
  if (fullScreenOn_) fullScreen_->renderer()->Refresh();
}

void PlayerWindow::ToggleFromClick() {
  if (!player_) return;
  if (player_->state() == PlayerState::Paused) OnPlay();
  else if (player_->state() == PlayerState::Playing) OnPause();
}

void PlayerWindow::EnterFullScreen() {
  if (fullScreenOn_) return;
  fullScreenOn_ = true;
  hide();
  fullScreen_->showFullScreen();
  fullScreen_->raise();
  fullScreen_->renderer()->Refresh();
}

void PlayerWindow::LeaveFullScreen() {
  if (!fullScreenOn_) return;
  fullScreenOn_ = false;
  fullScreen_->hide();
  show();
}

// --- stills ---

PlayerWindow::Resume PlayerWindow::PauseForStill() {
  Resume r;
  if (!player_) return r;
  r.wasPlaying = player_->state() == PlayerState::Playing;
  r.wasFast = player_->state() == PlayerState::FastOrSlow;
  r.speed = player_->speed();
  if (r.wasPlaying || r.wasFast) player_->Pause();
  return r;
}

void PlayerWindow::ResumeAfterStill(const Resume& r) {
  if (!player_ || player_->state() != PlayerState::Paused) return;
  if (r.wasPlaying) player_->StartPlaying();
  else if (r.wasFast) player_->SetSpeed(r.speed);
}

bool PlayerWindow::TakeStill(StillPicture& out) { return latest_.CopyTo(out); }

void PlayerWindow::OnSaveBmp() {
  if (!player_) return;
  const Resume resume = PauseForStill();
  StillPicture still;
  std::optional<BgrImage> image;
  if (TakeStill(still)) image = MakeSnapshotImage(still.yuy2.data(), still.yuy2.size(), still.width, still.height);
  if (!image) {
    ShowMessage("There is no picture to save yet.");
    ResumeAfterStill(resume);
    return;
  }
  std::error_code ec;
  std::filesystem::create_directories(setup_.snapshotFolder, ec);
  const QString folder = QString::fromStdString(setup_.snapshotFolder.string());
  const QString chosen = chooseSnapshotFile
                             ? chooseSnapshotFile(folder)
                             : QFileDialog::getSaveFileName(nullptr, QString(), folder, "*.bmp");
  if (!chosen.isEmpty()) {
    const std::filesystem::path file = SnapshotFileName(chosen.toStdString());
    if (auto why = SaveSnapshotBmp(file, *image)) ShowMessage(QString("The picture was not saved: %1").arg(QString::fromStdString(*why)));
  }
  ResumeAfterStill(resume);
}

void PlayerWindow::OnPrint() {
  if (!player_) return;
  const Resume resume = PauseForStill();
  StillPicture still;
  std::optional<BgrImage> image;
  if (TakeStill(still)) image = MakeSnapshotImage(still.yuy2.data(), still.yuy2.size(), still.width, still.height);
  if (!image) {
    ShowMessage("There is no picture to print yet.");
    ResumeAfterStill(resume);
    return;
  }
  QPrinter printer(QPrinter::HighResolution);
  printer.setCopyCount(1);
  printer.setFromTo(1, 1);
  bool confirmed;
  if (confirmPrint) {
    confirmed = confirmPrint(printer);
  } else {
    QPrintDialog dialog(&printer, this);
    dialog.setMinMax(1, 1);
    confirmed = dialog.exec() == QDialog::Accepted;
  }
  if (confirmed && !PrintCurrentFrame(printer, *image)) ShowMessage("The printer could not start.");
  ResumeAfterStill(resume);
}

}  // namespace dvr::player
