/*
 * Draws a progress bar whose filled width follows the position within [lower, upper], with a
 * centred label drawn twice under clipping so each half takes its own colour. Setters store state
 * and mostly queue a paint with update(). SetPos instead paints at once, but only when the filled
 * pixel width moves. It tracks that width in lastFilledWidth_, which SetRange and resizes reset to
 * -1.
 */
#include "installer/setup/text_progress.h"

#include <QPainter>
#include <QPalette>

#include <algorithm>

namespace dvr::setup {

TextProgressCtrl::TextProgressCtrl(QWidget* parent) : QWidget(parent) {
    const QPalette p = palette();
    // The bar and the text over the empty part share Highlight, and the background and the text
    // over the bar share Base, so the label always contrasts with what lies beneath it.
    barColour_ = p.color(QPalette::Highlight);
    bgColour_ = p.color(QPalette::Base);
    textColour_ = p.color(QPalette::Highlight);
    textOverBarColour_ = p.color(QPalette::Base);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TextProgressCtrl::SetRange(int lower, int upper) {
    lower_ = lower;
    upper_ = upper;
    // -1 never equals a real width, so the next SetPos repaints even when the new width matches
    // the old one.
    lastFilledWidth_ = -1;
    update();
}

double TextProgressCtrl::Fraction() const {
    if (lower_ >= upper_) return 0.0;
    // upper_ is widened before the subtraction. For example, lower 0, upper 200 and position 50
    // give 0.25; positions outside the range clamp to 0 or 1.
    const long double f = static_cast<long double>(position_ - lower_) / (static_cast<long double>(upper_) - lower_);
    return static_cast<double>(std::clamp(f, 0.0L, 1.0L));
}

int TextProgressCtrl::FilledWidth() const {
    if (lower_ >= upper_) return 0;
    // The cast truncates: width 200 at a fraction of 0.999 gives 199, so the bar fills the full
    // width only at the upper bound.
    return static_cast<int>(width() * Fraction());
}

int TextProgressCtrl::SetPos(int position) {
    const int previous = position_;
    position_ = position;
    const int filled = FilledWidth();
    if (filled != lastFilledWidth_) {
        lastFilledWidth_ = filled;
        // repaint() paints synchronously instead of queueing.
        repaint();
    }
    return previous;
}

void TextProgressCtrl::SetShowText(bool show) {
    if (show == showText_) return;
    showText_ = show;
    update();
}

void TextProgressCtrl::SetText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    update();
}

QString TextProgressCtrl::shownText() const {
    if (!text_.isEmpty()) return text_;
    // The percentage truncates, so a fraction of 0.999 shows 99%.
    return QStringLiteral("%1%").arg(static_cast<int>(Fraction() * 100));
}

void TextProgressCtrl::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    lastFilledWidth_ = -1;
}

void TextProgressCtrl::paintEvent(QPaintEvent*) {
    ++paintCount_;
    QPainter painter(this);
    const QRect all = rect();
    // An empty or inverted range fills nothing: the background alone, so no old bar stays behind.
    if (lower_ >= upper_) {
        painter.fillRect(all, bgColour_);
        return;
    }
    const int filled = FilledWidth();
    const QRect filledPart(all.left(), all.top(), filled, all.height());
    const QRect emptyPart(all.left() + filled, all.top(), all.width() - filled, all.height());
    painter.fillRect(filledPart, barColour_);
    painter.fillRect(emptyPart, bgColour_);
    if (!showText_) return;
    const QString shown = shownText();
    // Both passes draw the same text over the whole rectangle, each clipped to one part, so a
    // glyph that straddles the bar's edge is split between the two colours.
    painter.setClipRect(filledPart);
    painter.setPen(textOverBarColour_);
    painter.drawText(all, Qt::AlignCenter | Qt::TextSingleLine, shown);
    painter.setClipRect(emptyPart);
    painter.setPen(textColour_);
    painter.drawText(all, Qt::AlignCenter | Qt::TextSingleLine, shown);
}

}  // namespace dvr::setup
