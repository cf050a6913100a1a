/*
 * Draws every pane with QPainter on the user-interface thread. A pane's YUY2 picture is converted
 * into a kept BGR image only when its generation differs from the one last converted. The image is
 * then stretched into the pane's cell, or over the whole area when a pane is enlarged, and the
 * grid and selection frame go on top last.
 */
#include "viewer/app/panes/gdi_pane_surface.h"

#include <QPainter>

#include "display/yuy2_to_bgr.h"
#include "viewer/app/panes/pane_painter.h"
#include "viewer/app/panes/presented_pictures.h"

namespace dvr::viewer {

GdiPaneSurface::GdiPaneSurface(const PaneDisplay& display, QWidget* parent) : QWidget(parent), display_(display) {
  setObjectName("gdiPaneSurface");
  // The fill at the start of each paint covers the whole widget, so Qt need not clear it first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

const QImage& GdiPaneSurface::Converted(int pane) {
  const size_t k = static_cast<size_t>(pane);
  const PaneFrame& f = display_.frames[k];
  // isNull forces the first conversion, because converted_ and generation both start at 0 and
  // would otherwise match.
  if (converted_[k] != display_.generation[k] || images_[k].isNull()) {
    if (images_[k].width() != f.width || images_[k].height() != f.height)
      images_[k] = QImage(f.width, f.height, QImage::Format_BGR888);
    ConvertYuy2ToBgr24(f.yuy2.data(), f.width, f.height, images_[k].bits(), static_cast<int>(images_[k].bytesPerLine()),
                       false);
    converted_[k] = display_.generation[k];
  }
  return images_[k];
}

void GdiPaneSurface::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const int w = width(), h = height();
  p.fillRect(rect(), QColor::fromRgb(kBackgroundRgb));
  p.setRenderHint(QPainter::SmoothPixmapTransform, true);
  for (int k = FirstDrawnPane(display_); k < EndDrawnPane(display_); ++k) {
    if (!display_.HasPicture(k)) continue;
    QRect dest;
    if (display_.enlargedPane >= 0) {
      dest = QRect(0, 0, w, h);
    } else {
      // A live pane's picture starts one pixel inside its cell and leaves the cell's last pixel.
      const PaneRect g = GdiPaneRect(w, h, display_.perSide, k);
      dest = QRect(g.left, g.top, g.Width() - 1, g.Height() - 1);
    }
    p.drawImage(dest, Converted(k));
    CountPresentedPicture(display_, k);
  }
  PaintGridAndSelection(p, display_, w, h);
}

}  // namespace dvr::viewer
