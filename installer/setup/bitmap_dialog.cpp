/*
 * Paints a frameless dialog's background from a Dib in one of three modes, then a dark one-pixel
 * border. Both setters store the mode, replace the picture and ask for a repaint. The mode
 * therefore changes even when loading fails, and paintEvent then sees an empty Dib and fills the
 * window plainly.
 */
#include "installer/setup/bitmap_dialog.h"

#include <QPainter>

namespace dvr::setup {

BitmapDialog::BitmapDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {}

bool BitmapDialog::SetBitmap(int id, BackgroundMode mode) {
    mode_ = mode;
    const bool loaded = dib_.LoadFromResource(id);
    update();
    return loaded;
}

bool BitmapDialog::SetBackgroundImage(const QImage& image, BackgroundMode mode) {
    mode_ = mode;
    const bool loaded = dib_.CreateFromImage(image);
    update();
    return loaded;
}

void BitmapDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int cx = width();
    const int cy = height();
    // Stretched and tiled pictures cover the whole window, but a centred one may not, so it gets
    // the plain fill first.
    if (dib_.empty() || mode_ == BackgroundMode::Centred) painter.fillRect(rect(), palette().window());
    if (!dib_.empty()) {
        const int w = dib_.width();
        const int h = dib_.height();
        switch (mode_) {
            case BackgroundMode::Stretched:
                dib_.StretchDraw(painter, 0, 0, cx, cy);
                break;
            case BackgroundMode::Centred:
                // Integer division truncating toward zero: a picture larger than the window keeps
                // its centre in the middle.
                dib_.Draw(painter, (cx - w) / 2, (cy - h) / 2);
                break;
            case BackgroundMode::Tiled:
                // Tiles start at the top-left corner and those at the edges are cut off: a
                // 100-wide window with a 40-wide picture draws tiles at x = 0, 40 and 80.
                for (int y = 0; y < cy; y += h)
                    for (int x = 0; x < cx; x += w) dib_.Draw(painter, x, y);
                break;
        }
    }
    // The thin border of a window without a title bar.
    painter.setPen(QColor(64, 64, 64));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace dvr::setup
