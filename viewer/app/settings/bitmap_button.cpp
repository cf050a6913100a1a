#include "viewer/app/settings/bitmap_button.h"

#include <QMouseEvent>
#include <QPainter>

namespace dvr::viewer {

BitmapButton::BitmapButton(QPixmap normal, QPixmap pressed, QWidget* parent)
    : QWidget(parent), normal_(std::move(normal)), pressed_(std::move(pressed)) {
  setCursor(Qt::ArrowCursor);
}

void BitmapButton::SetReleased(bool released) {
  if (released_ == released) return;
  released_ = released;
  update();
}

void BitmapButton::SetLooks(QPixmap normal, QPixmap pressed) {
  normal_ = std::move(normal);
  pressed_ = std::move(pressed);
  update();
}

void BitmapButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The look is tiled over the whole button, as a pattern brush would.
  p.fillRect(rect(), QBrush(released_ ? normal_ : pressed_));
}

void BitmapButton::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  held_ = true;
  emit Pressed();
}

void BitmapButton::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || !held_) return;
  held_ = false;
  emit ReleasedByUser();
}

void BitmapButton::hideEvent(QHideEvent*) {
  // A button hidden while held (full screen, minimise) still ends its movement.
  if (!held_) return;
  held_ = false;
  emit ReleasedByUser();
}

}  // namespace dvr::viewer
