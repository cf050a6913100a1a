/*
 * QPainter drawing shared by both surfaces, plus the range of panes they loop over. Grid lines sit
 * at width / n * k with the same rounding down as GetPaneRect, so they fall on cell edges. With a
 * pane enlarged, only that pane is drawn, over the whole area, without grid or frame.
 */
#include "viewer/app/panes/pane_painter.h"

#include <QPaintEngine>

#include "recording/packed_date_time.h"

namespace dvr::viewer {

QRect PanePictureRect(const PaneDisplay& d, int pane, int width, int height) {
  if (d.enlargedPane >= 0) return QRect(0, 0, width, height);
  const PaneRect r = GetPaneRect(width, height, d.perSide, pane);
  return QRect(r.left, r.top, r.Width(), r.Height());
}

int FirstDrawnPane(const PaneDisplay& d) { return d.enlargedPane >= 0 ? d.enlargedPane : 0; }
int EndDrawnPane(const PaneDisplay& d) { return d.enlargedPane >= 0 ? d.enlargedPane + 1 : d.perSide * d.perSide; }

void PaintGridAndSelection(QPainter& p, const PaneDisplay& d, int width, int height) {
  if (d.enlargedPane >= 0) return;
  // save and restore keep the pen, brush and XOR mode set here from reaching later drawing on p.
  p.save();
  p.setBrush(Qt::NoBrush);
  // The outline of the area and the lines between the panes.
  p.setPen(QPen(QColor::fromRgb(kGridLineRgb), 1));
  p.drawRect(0, 0, width - 1, height - 1);
  const int n = d.perSide;
  for (int k = 1; k < n; ++k) {
    p.drawLine(width / n * k, 0, width / n * k, height);
    p.drawLine(0, height / n * k, width, height / n * k);
  }
  // The frame of the selected cell, XORed over what is there (so drawing it again takes it away).
  if (p.paintEngine() && p.paintEngine()->hasFeature(QPaintEngine::RasterOpModes))
    p.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
  p.setPen(QPen(QColor::fromRgb(kSelectionFrameRgb), 1));
  const PaneRect s = GetPaneRect(width, height, n, d.selectedPane);
  // The minus ones keep the 1-pixel frame inside its cell. Example: an 808-wide area at 3 a side
  // frames pane 0 from x 0 to 268.
  p.drawRect(s.left, s.top, s.Width() - 1, s.Height() - 1);
  p.restore();
}

void PaintPaneTexts(QPainter& p, const PaneFrame& frame, const QRect& rect) {
  if (frame.stopped) return;
  QFont font = p.font();
  // The 14-pixel font stays set on p after this call returns.
  font.setPixelSize(14);
  p.setFont(font);
  if (!frame.caption.empty()) {
    p.setPen(QColor::fromRgb(kCaptionRgb));
    p.drawText(QRect(rect.left(), rect.top(), 300, 50), Qt::AlignLeft | Qt::AlignTop,
               QString::fromStdString(frame.caption));
  }
  if (frame.down) return;  // the blank picture and the caption: nothing else is true of it
  if (frame.recording) {
    p.setPen(QColor::fromRgb(kRecRgb));
    // right() + 1 is the rectangle's exclusive right edge; the 90-wide box ends 10 pixels in from
    // it. Example: a cell 269..537 puts "REC" at x 438..527.
    p.drawText(QRect(rect.right() + 1 - 100, rect.top(), 90, 50), Qt::AlignRight | Qt::AlignTop, "REC");
  }
  if (frame.main_stream) {
    p.setPen(Qt::white);
    p.drawText(QRect(rect.right() + 1 - 200, rect.bottom() + 1 - 30, 190, 25), Qt::AlignRight | Qt::AlignBottom,
               QString::fromStdString(PackedDateTime::Decode(frame.date_time).Text()));
  }
}

}  // namespace dvr::viewer
