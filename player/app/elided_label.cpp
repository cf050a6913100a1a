/*
 * Keeps the whole text and its tooltip, and elides it from the left on every text change and every
 * resize, so the end of a long text stays visible.
 */
#include "player/app/elided_label.h"

#include <QFontMetrics>
#include <QResizeEvent>

namespace dvr::player {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(parent) { SetFullText(text); }

void ElidedLabel::SetFullText(const QString& text) {
  full_ = text;
  setToolTip(text);
  Elide();
}

// A width of zero lets layouts shrink the label below its text, so a long status line never widens
// its window.
QSize ElidedLabel::minimumSizeHint() const { return {0, QLabel::minimumSizeHint().height()}; }

QSize ElidedLabel::sizeHint() const { return {0, QLabel::sizeHint().height()}; }

void ElidedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  Elide();
}

// std::max keeps a negative contents width from reaching elidedText.
void ElidedLabel::Elide() { setText(fontMetrics().elidedText(full_, Qt::ElideLeft, std::max(0, contentsRect().width()))); }

}  // namespace dvr::player
