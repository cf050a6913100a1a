// The window's skin behind its controls: the pictures of SkinPieces (four pieces round the video
// area on a 1024-wide screen, one stretched picture elsewhere) and the frame line round the video
// area. The line is drawn here, not in the pictures, so it lies on the video area's edge at every
// screen size, whereas a line inside a stretched picture would cross the panes.
//
// Threads: the user-interface thread (it paints).
#pragma once

#include <QColor>
#include <QPixmap>
#include <QRect>
#include <utility>
#include <vector>

#include "viewer/app/control/placement.h"
#include "viewer/app/window/video_geometry.h"

class QPainter;

namespace dvr::viewer {

// The frame line's colour, and its rectangle: one pixel outside the video area on every side.
inline const QColor kSkinFrameColour(0x5A, 0x6A, 0x80);
QRect SkinFrameLine(const VideoAreaRect& area);

class SkinPainter {
 public:
  SkinPainter(int screenWidth, int screenHeight, VideoAreaRect area);
  // Paints the skin into the window's painter; the pictures are loaded at the first paint and kept.
  void Paint(QPainter& painter);

 private:
  int screenWidth_;
  int screenHeight_;
  VideoAreaRect area_;
  std::vector<std::pair<SkinPiece, QPixmap>> pieces_;
};

}  // namespace dvr::viewer
