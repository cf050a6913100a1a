#include "viewer/app/window/skin_painter.h"

#include <QPainter>

#include "viewer/app/settings/viewer_bitmaps.h"

namespace dvr::viewer {

QRect SkinFrameLine(const VideoAreaRect& area) {
  return QRect(QPoint(area.left - 1, area.top - 1), QPoint(area.right, area.bottom));
}

SkinPainter::SkinPainter(int screenWidth, int screenHeight, VideoAreaRect area)
    : screenWidth_(screenWidth), screenHeight_(screenHeight), area_(area) {}

void SkinPainter::Paint(QPainter& painter) {
  if (pieces_.empty()) {
    for (const SkinPiece& piece : SkinPieces(screenWidth_, screenHeight_)) {
      // A stretched picture is asked for as it is; a piece drawn unscaled has its place's size.
      const QSize size = piece.stretched ? QSize() : QSize(piece.width, piece.height);
      pieces_.emplace_back(piece, ViewerBitmap(piece.bitmap, size));
    }
  }
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  for (const auto& [piece, picture] : pieces_) {
    if (piece.stretched) {
      painter.drawPixmap(QRect(piece.x, piece.y, piece.width, piece.height), picture);
    } else {
      painter.drawPixmap(piece.x, piece.y, picture);
    }
  }
  // The line as four one-pixel strips: exact pixels, and no stroked outline round the whole area
  // (Qt hands the stroking of that to its thread pool, where the thread checker finds races).
  const QRect line = SkinFrameLine(area_);
  for (const QRect& edge : {QRect(line.left(), line.top(), line.width(), 1), QRect(line.left(), line.bottom(), line.width(), 1),
                            QRect(line.left(), line.top(), 1, line.height()), QRect(line.right(), line.top(), 1, line.height())})
    painter.fillRect(edge, kSkinFrameColour);
  painter.restore();
}

}  // namespace dvr::viewer
