/*
 * Holds a picture as 24-bit RGB and draws it. Loading by number goes through CreateFromImage, so a
 * missing resource leaves the Dib empty and every draw then does nothing.
 */
#include "installer/setup/dib.h"

#include <QPainter>
#include <QString>

namespace dvr::setup {

bool Dib::LoadFromResource(int id) {
    return CreateFromImage(QImage(QStringLiteral(":/setup/%1.png").arg(id)));
}

bool Dib::CreateFromImage(const QImage& image) {
    image_ = image.isNull() ? QImage() : image.convertToFormat(QImage::Format_RGB888);
    return !image_.isNull();
}

void Dib::Draw(QPainter& painter, int x, int y) const { StretchDraw(painter, x, y, width(), height()); }

void Dib::StretchDraw(QPainter& painter, int x, int y, int width, int height) const {
    if (image_.isNull()) return;
    painter.drawImage(QRect(x, y, width, height), image_);
}

}  // namespace dvr::setup
