// The window's widgets, menus, toolbars and command table.
#include <QActionGroup>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QPainter>
#include <QVBoxLayout>

#include "player/app/player_window.h"

namespace dvr::player {

namespace {

// The style has no printer among its standard icons: the desktop theme's, else a drawn one.
QIcon PrintIcon() {
  // Drawn at 24 by 24, the icon size both toolbars set, so it needs no scaling. Coordinates ending
  // in .5 put the one-pixel antialiased strokes on pixel centres, which keeps the edges sharp.
  const QIcon themed = QIcon::fromTheme("document-print");
  if (!themed.isNull()) return themed;
  QPixmap pixmap(24, 24);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(60, 60, 60), 1));
  p.setBrush(Qt::white);
  p.drawRect(QRectF(6.5, 2.5, 11, 8));       // the sheet going in
  p.setBrush(QColor(120, 120, 130));
  p.drawRoundedRect(QRectF(2.5, 9.5, 19, 9), 2, 2);  // the printer
  p.setBrush(Qt::white);
  p.drawRect(QRectF(6.5, 15.5, 11, 6));      // the printed sheet
  p.setPen(QColor(60, 60, 60));
  p.drawLine(QPointF(8.5, 18), QPointF(15.5, 18));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(90, 200, 90));
  p.drawEllipse(QRectF(17, 11.5, 2.5, 2.5));  // its light
  return QIcon(pixmap);
}

}  // namespace

// The renderer takes all spare height (stretch 1) above the position and transport rows, in a
// column with no margins. It is given latest_, the same store TakeStillImage copies from for Save
// BMP and Print. A left click toggles play, a right click enters full screen, and a dropped file
// opens by path.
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
  // A renderer that falls back from OpenGL to the painter keeps working, and the user only sees
  // the reason as a message.
  connect(renderer_, &VideoRenderer::FellBackToPainter, this,
          [this](const QString& why) { ShowMessage("OpenGL is not available; pictures are drawn without it: " + why); });
  column->addWidget(renderer_, 1);
  BuildPositionRow(centre, column);
  BuildTransportRow(centre, column);
  setCentralWidget(centre);
}

void PlayerWindow::BuildPositionRow(QWidget* centre, QVBoxLayout* column) {
  auto* positionRow = new QHBoxLayout();
  positionSlider_ = new QSlider(Qt::Horizontal, centre);
  positionSlider_->setObjectName("positionSlider");
  // The range is in slider units, not time. Each seek passes the slider value to
  // SeekToSliderPosition together with a scroll code, and the player decides where that lands.
  positionSlider_->setRange(0, 1000);
  // A click beside the thumb pages by a fifth of the file.
  positionSlider_->setPageStep(200);
  positionSlider_->setTickPosition(QSlider::NoTicks);
  timeLabel_ = new QLabel("00:00", centre);
  timeLabel_->setObjectName("timeLabel");
  timeLabel_->setAlignment(Qt::AlignCenter);
  timeLabel_->setMinimumWidth(120);
  positionRow->addWidget(positionSlider_, 1);
  positionRow->addWidget(timeLabel_);
  column->addLayout(positionRow);
  // The flag covers the span from pressing the thumb to releasing it.
  connect(positionSlider_, &QSlider::sliderPressed, this, [this] { sliderDragging_ = true; });
  // During a drag, each move seeks with the track code. The label shows the time the player
  // returns, so it follows the thumb before the release.
  connect(positionSlider_, &QSlider::sliderMoved, this, [this](int value) {
    if (!player_) return;
    const std::uint32_t target =
        player_->SeekToSliderPosition(DvrPlayer::kScrollThumbTrack, static_cast<std::uint32_t>(value));
    timeLabel_->setText(TwoDigitTime(target, totalMinutes_, totalSeconds_));
  });
  // The release sends the final value with the position code, and only then clears the dragging
  // flag.
  connect(positionSlider_, &QSlider::sliderReleased, this, [this] {
    if (player_)
      player_->SeekToSliderPosition(DvrPlayer::kScrollThumbPosition, static_cast<std::uint32_t>(positionSlider_->value()));
    sliderDragging_ = false;
  });
  connect(positionSlider_, &QSlider::actionTriggered, this, [this](int action) {
    int scroll = DvrPlayer::kScrollThumbPosition;  // to either end: the seek rule
    switch (action) {
      case QAbstractSlider::SliderSingleStepAdd: scroll = DvrPlayer::kScrollLineRight; break;
      case QAbstractSlider::SliderSingleStepSub: scroll = DvrPlayer::kScrollLineLeft; break;
      case QAbstractSlider::SliderPageStepAdd: scroll = DvrPlayer::kScrollPageRight; break;
      case QAbstractSlider::SliderPageStepSub: scroll = DvrPlayer::kScrollPageLeft; break;
      case QAbstractSlider::SliderToMinimum:
      case QAbstractSlider::SliderToMaximum: break;
      default: return;  // the thumb's moves and release are handled above
    }
    // Steps and pages: the slider has its new position once the action is through.
    QTimer::singleShot(0, this, [this, scroll] {
      // This skips the deferred seek if the thumb was grabbed in the meantime; the drag handlers
      // then own seeking. Example: the thumb is at 300 and the user clicks to its right. The
      // action is PageStepAdd, the slider moves to 500, and the timer seeks with kScrollPageRight
      // at 500.
      if (player_ && !positionSlider_->isSliderDown())
        player_->SeekToSliderPosition(scroll, static_cast<std::uint32_t>(positionSlider_->value()));
    });
  });
}

void PlayerWindow::BuildTransportRow(QWidget* centre, QVBoxLayout* column) {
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
  // The mute icon goes through the command table, the same as the menu's Mute entry.
  connect(muteIcon_, &QToolButton::clicked, this, [this] { RunCommand(cmd::kMuteIcon); });
  transportRow->addWidget(muteIcon_);
  volumeSlider_ = new QSlider(Qt::Horizontal, centre);
  volumeSlider_->setObjectName("volumeSlider");
  volumeSlider_->setRange(0, kVolumeMax);
  volumeSlider_->setPageStep(kVolumeStep);
  volumeSlider_->setSingleStep(1);
  // The value is set before valueChanged is connected, so the starting volume does not call
  // ApplyVolume while the window is being built.
  volumeSlider_->setValue(kVolumeStart);
  volumeSlider_->setFixedWidth(83);
  connect(volumeSlider_, &QSlider::valueChanged, this, [this](int v) { ApplyVolume(v); });
  transportRow->addWidget(volumeSlider_);
  column->addLayout(transportRow);

  // Each button is stored in buttons_ under its command id, so commands can later find it and set
  // its checked state.
  AddButton(transport, cmd::kPlay, "Play", QStyle::SP_MediaPlay);
  AddButton(transport, cmd::kPause, "Pause", QStyle::SP_MediaPause);
  AddButton(transport, cmd::kStop, "Stop", QStyle::SP_MediaStop);
  AddButton(transport, cmd::kForward, "Forward", QStyle::SP_MediaSeekForward);
  AddButton(transport, cmd::kStep, "Step", QStyle::SP_MediaSkipForward);
  transport->addSeparator();
  AddButton(transport, cmd::kRecord, "Record", QStyle::SP_DialogYesButton);
}

QAction* PlayerWindow::AddButton(QToolBar* bar, int id, const QString& label, QStyle::StandardPixmap icon) {
  // Converts the style's standard pixmap to an icon and passes it to the QIcon overload.
  return AddButton(bar, id, label, style()->standardIcon(icon));
}

QAction* PlayerWindow::AddButton(QToolBar* bar, int id, const QString& label, const QIcon& icon) {
  QAction* a = bar->addAction(icon, label);
  a->setObjectName(QString("button%1").arg(id));
  a->setToolTip(label);
  a->setCheckable(true);
  // The command sets the button's state itself.
  connect(a, &QAction::triggered, this, [this, a, id] {
    // By the time triggered is emitted, Qt has already flipped a checkable action's check.
    // Flipping it back undoes that, so the button shows only what the command itself sets.
    a->setChecked(!a->isChecked());
    RunCommand(id);
  });
  // A second button with the same id replaces the first in buttons_.
  buttons_[id] = a;
  return a;
}

// Menu entries are not checkable unless the caller makes them so. They are kept in menuItems_ by
// id, and a later entry with the same id replaces the earlier one.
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
  // A QActionGroup is exclusive by default, so checking one speed unchecks the others.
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
  // Here Qt's own toggle of the check stays, unlike the toolbar buttons made by AddButton.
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
  // Open is built by hand rather than through AddButton. It is not checkable and not stored in
  // buttons_, and it runs kOpenAlias, though its object name follows the same button pattern.
  QAction* open = tools->addAction(style()->standardIcon(QStyle::SP_DialogOpenButton), "Open");
  open->setObjectName(QString("button%1").arg(cmd::kOpenAlias));
  connect(open, &QAction::triggered, this, [this] { RunCommand(cmd::kOpenAlias); });
  tools->addSeparator();
  AddButton(tools, cmd::kPrint, "Print", PrintIcon());
  AddButton(tools, cmd::kSaveBmp, "Save BMP", QStyle::SP_DialogSaveButton);
}

// Some ids share a handler: kCloseBox and kExit both call OnExit, the two open ids call
// OnFileOpen, kMute and kMuteIcon call OnMute, and the play and stop aliases call the same
// handlers as their main ids. Volume up and down move by ±kVolumeStep, which is also the volume
// slider's page step.
void PlayerWindow::BuildCommands() {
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
}

}  // namespace dvr::player
