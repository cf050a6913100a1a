/*
 * Places the video area as fixed thousandths of the screen size, except on a 1024 x 768 screen,
 * which keeps the rectangle's built-in values.
 */
#include "viewer/app/window/video_geometry.h"

namespace dvr::viewer {

VideoAreaRect ComputeVideoArea(int screenWidth, int screenHeight) {
  if (screenWidth == 1024 && screenHeight == 768) return VideoAreaRect{};
  VideoAreaRect r;
  // Integer division rounds down: a 1920 wide screen gives left 34, right 1651, width 1617.
  r.left = screenWidth * 18 / 1000;
  r.right = screenWidth * 860 / 1000;
  r.top = screenHeight * 24 / 1000;
  r.bottom = screenHeight * 885 / 1000;
  r.width = r.right - r.left;
  r.height = r.bottom - r.top;
  return r;
}

}  // namespace dvr::viewer
