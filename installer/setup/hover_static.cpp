/*
 * Makes a label act as a picture button: the constructor loads two resource pictures by number,
 * ShowPressed swaps between them, and a left press emits clicked with the control number.
 */
#include "installer/setup/hover_static.h"

#include <QMouseEvent>

namespace dvr::setup {

HoverStatic::HoverStatic(int controlId, int normalPicture, int pressedPicture, QWidget* parent)
    : QLabel(parent),
      controlId_(controlId),
      normal_(QStringLiteral(":/setup/%1.png").arg(normalPicture)),
      pressedPicture_(QStringLiteral(":/setup/%1.png").arg(pressedPicture)) {
    setPixmap(normal_);
    // A picture missing from the resources leaves a 64 x 24 box, so the control still takes its
    // place.
    setFixedSize(normal_.isNull() ? QSize(64, 24) : normal_.size());
    setCursor(Qt::PointingHandCursor);
}

void HoverStatic::ShowPressed(bool pressed) {
    pressed_ = pressed;
    setPixmap(pressed ? pressedPicture_ : normal_);
}

void HoverStatic::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QLabel::mousePressEvent(event);
        return;
    }
    event->accept();
    emit clicked(controlId_);
}

}  // namespace dvr::setup
