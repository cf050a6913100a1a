/*
 * Converts a bottom-up BGR still into a top-down QImage, fits a picture into an area keeping its
 * aspect ratio, draws the record's time stamp over a shown picture, and prints one still.
 * PrintCurrentFrame chains the first two: the QImage copy is scaled into the printer's viewport at
 * its origin.
 */
#include "display/picture_output.h"

#include <QFont>
#include <QPrinter>
#include <cstring>

#include "recording/packed_date_time.h"

namespace dvr {

QImage ToQImage(const BgrImage& image) {
  QImage out(image.width, image.height, QImage::Format_BGR888);
  if (out.isNull()) return out;
  // Output row 0 takes the image's last stored row, so a 576-row image puts stored row 575 on top;
  // only width x 3 bytes are copied, leaving the row padding behind.
  for (int row = 0; row < image.height; ++row)
    std::memcpy(out.scanLine(row),
                image.pixels.data() + static_cast<std::size_t>(image.height - 1 - row) * image.rowStride,
                static_cast<std::size_t>(image.width) * 3);
  return out;
}

QRect FitKeepingAspect(QSize picture, const QRect& area) {
  // A zero-size rectangle at the area's corner makes drawImage draw nothing.
  if (picture.isEmpty() || area.isEmpty()) return QRect(area.topLeft(), QSize(0, 0));
  const QSize fitted = picture.scaled(area.size(), Qt::KeepAspectRatio);
  return QRect(area.topLeft(), fitted);
}

void PaintTimeStamp(QPainter& painter, const QRect& pictureRect, int pictureHeight, std::uint32_t packedDateTime) {
  if (pictureRect.isEmpty() || pictureHeight <= 0) return;
  painter.save();
  QFont font = painter.font();
  // 16 picture rows of text, scaled with the picture.
  const int pixels = std::max(6, pictureRect.height() * 16 / pictureHeight);
  // A picture 576 rows high shown 288 pixels tall gets 288 x 16 / 576 = 8-pixel text; shown 120
  // tall it would get 3, raised to 6.
  font.setPixelSize(pixels);
  painter.setFont(font);
  painter.setPen(Qt::white);
  // Keeps the text 2 pixels off the right edge and 1 off the bottom.
  painter.drawText(pictureRect.adjusted(0, 0, -2, -1), Qt::AlignRight | Qt::AlignBottom,
                   QString::fromStdString(PackedDateTime::Decode(packedDateTime).Text()));
  painter.restore();
}

bool PrintCurrentFrame(QPrinter& printer, const BgrImage& image) {
  const QImage picture = ToQImage(image);
  if (picture.isNull()) return false;
  printer.setDocName("bmp");
  QPainter painter;
  // Nothing is drawn, and false is returned, when the printer cannot start a page.
  if (!painter.begin(&printer)) return false;
  // The painter's window is the printable area, in device pixels.
  const QRect area = painter.viewport();
  painter.drawImage(FitKeepingAspect(picture.size(), QRect(QPoint(0, 0), area.size())), picture);
  return painter.end();
}

}  // namespace dvr
