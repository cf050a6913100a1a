/*
 * Builds the local-playback controls as children of the window, placing each by its control id for
 * the screen size. Button releases run their command id through run_. The trackbar reports the
 * user's moves as PositionChosen, while programmatic moves made through SetPosition stay silent.
 * images_ remembers each button's current bitmap so repeated SetImage calls are skipped. ShowIdle,
 * ShowLocal and Hide switch the whole set between states and leave the open-file button shown.
 */
#include "viewer/app/playback/transport_strip.h"

#include <QComboBox>
#include <QLabel>
#include <QSlider>

#include "viewer/app/control/command_table.h"
#include "viewer/app/control/placement.h"
#include "viewer/app/settings/bitmap_button.h"
#include "viewer/app/settings/viewer_bitmaps.h"
#include "viewer/app/settings/viewer_strings.h"

namespace dvr::viewer {

TransportStrip::TransportStrip(QWidget* window, int W, int H, std::function<void(int)> run)
    : QObject(window), window_(window), run_(std::move(run)) {
  MakeButton(kCmdPlayPause, kBmpPlayFree, "playPause", W, H);
  MakeButton(kCmdStop, kBmpStopFree, "stop", W, H);
  MakeButton(kCmdFast, kBmpFastFree, "fast", W, H);
  MakeButton(kCmdStep, kBmpStepFree, "step", W, H);
  MakeButton(kCmdSnapshot, kBmpSnapshot, "snapshot", W, H);
  MakeButton(kCmdPrint, kBmpPrint, "print", W, H);
  MakeButton(kCmdOpenFile, kBmpOpen, "openFile", W, H)->setToolTip(QString::fromUtf8(text::kTipOpenFile));

  const ControlPlacement c = *PlaceControl(kCtlSpeedCombo, W, H);
  combo_ = new QComboBox(window);
  combo_->setObjectName("speedCombo");
  // Index 0..2 corresponds to factors 2..4, which SpeedFactor and SetSpeedFactor rely on.
  combo_->addItems({"2", "3", "4"});
  combo_->setCurrentIndex(0);
  combo_->setGeometry(c.x, c.y, c.width, c.height);

  const ControlPlacement b = *PlaceControl(kCtlPositionBar, W, H);
  bar_ = new QSlider(Qt::Horizontal, window);
  bar_->setObjectName("positionTrackbar");
  bar_->setRange(0, 1000);
  bar_->setGeometry(b.x, b.y, b.width, b.height);
  // While the thumb is dragged, each move emits with thumbTrack true and marks dragging_.
  connect(bar_, &QSlider::sliderMoved, this, [this](int v) {
    dragging_ = true;
    emit PositionChosen(true, v);
  });
  connect(bar_, &QSlider::sliderReleased, this, [this] {
    // The landing value is emitted before dragging_ clears, so a handler reacting to the signal
    // still sees Dragging() as true.
    emit PositionChosen(false, bar_->value());
    dragging_ = false;
  });
  // Clicks beside the thumb and keys move the value without a drag.
  connect(bar_, &QSlider::valueChanged, this, [this](int v) {
    // This skips values set by SetPosition and values reached during a drag, which sliderMoved and
    // sliderReleased already report.
    if (moving_ || bar_->isSliderDown()) return;
    emit PositionChosen(false, v);
  });

  const ControlPlacement t = *PlaceControl(kCtlTimeText, W, H);
  time_ = new QLabel(window);
  time_->setObjectName("playTime");
  time_->setGeometry(t.x, t.y, t.width, t.height);
  ShowIdle();
}

BitmapButton* TransportStrip::MakeButton(int id, int bitmap, const char* name, int W, int H) {
  const ControlPlacement at = *PlaceControl(id, W, H);
  const QSize size(at.width, at.height);
  // The same image is used for both looks, so the button shows no separate pressed image.
  auto* b = new BitmapButton(ViewerBitmap(bitmap, size), ViewerBitmap(bitmap, size), window_);
  b->setObjectName(name);
  b->setGeometry(at.x, at.y, at.width, at.height);
  b->setVisible(at.visible);
  connect(b, &BitmapButton::ReleasedByUser, this, [this, id] { run_(id); });
  buttons_[id] = b;
  images_[id] = bitmap;
  return b;
}

BitmapButton* TransportStrip::Button(int id) const {
  auto it = buttons_.find(id);
  return it == buttons_.end() ? nullptr : it->second;
}

void TransportStrip::SetImage(int id, int bitmap) {
  BitmapButton* b = Button(id);
  // Unknown ids are ignored, and an unchanged bitmap is not reloaded.
  if (!b || images_[id] == bitmap) return;
  images_[id] = bitmap;
  const QSize size = b->size();
  b->SetLooks(ViewerBitmap(bitmap, size), ViewerBitmap(bitmap, size));
  // The "bitmap" property exposes the current image id on the button itself.
  b->setProperty("bitmap", bitmap);
}

int TransportStrip::Image(int id) const {
  auto it = images_.find(id);
  // Ids with no button give 0.
  return it == images_.end() ? 0 : it->second;
}

void TransportStrip::ShowIdle() {
  SetTime("00:00:00");
  SetPosition(0);
  time_->setEnabled(false);
  combo_->setEnabled(false);
  bar_->setEnabled(false);
  combo_->hide();
  bar_->hide();
  SetImage(kCmdPlayPause, kBmpPlayFree);
  SetImage(kCmdFast, kBmpFastFree);
  SetImage(kCmdStop, kBmpStopFree);
  SetImage(kCmdStep, kBmpStepFree);
  // Print and snapshot stay hidden until ShowLocal shows them.
  Button(kCmdPrint)->hide();
  Button(kCmdSnapshot)->hide();
}

void TransportStrip::ShowLocal(bool playing, bool fast) {
  // The open-file button is not in these lists, so it keeps whatever visibility MakeButton gave
  // it.
  for (QWidget* w : std::initializer_list<QWidget*>{combo_, bar_, time_}) {
    w->show();
    w->setEnabled(true);
  }
  for (int id : {kCmdPlayPause, kCmdStop, kCmdFast, kCmdStep, kCmdPrint, kCmdSnapshot}) {
    Button(id)->show();
    Button(id)->setEnabled(true);
  }
  SetImage(kCmdStop, kBmpStop);
  SetImage(kCmdStep, kBmpStep);
  SetImage(kCmdPrint, kBmpPrint);
  SetImage(kCmdSnapshot, kBmpSnapshot);
  SetImage(kCmdPlayPause, playing ? kBmpPause : kBmpPlay);
  SetImage(kCmdFast, fast ? kBmpFastActive : kBmpFastIdle);
}

void TransportStrip::Hide() {
  for (QWidget* w : std::initializer_list<QWidget*>{combo_, bar_, time_}) w->hide();
  for (int id : {kCmdPlayPause, kCmdStop, kCmdFast, kCmdStep, kCmdPrint, kCmdSnapshot}) Button(id)->hide();
}

void TransportStrip::SetTime(const QString& text) { time_->setText(text); }

void TransportStrip::SetPosition(int position) {
  // The moving_ flag makes the valueChanged handler ignore this change, so it does not count as
  // the user's move.
  moving_ = true;
  bar_->setValue(position);
  moving_ = false;
}

int TransportStrip::SpeedFactor() const { return combo_->currentIndex() + 2; }

void TransportStrip::SetSpeedFactor(int factor) {
  // Factors outside 2..4 leave the combo unchanged.
  if (factor >= 2 && factor <= 4) combo_->setCurrentIndex(factor - 2);
}

}  // namespace dvr::viewer
