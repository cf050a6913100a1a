// Where the video area sits on the screen. The main window is laid out around it, the pane grid
// divides it, and the operator login dialog is placed from its size, so it is computed once at
// start from the screen size alone and kept.
#pragma once

namespace dvr::viewer {

struct VideoAreaRect {
  int left = 9;
  int top = 9;
  int right = 817;
  int bottom = 666;
  int width = 808;
  int height = 657;
  bool operator==(const VideoAreaRect&) const = default;
};

// A 1024 x 768 screen keeps the built-in rectangle; any other size is divided proportionally.
VideoAreaRect ComputeVideoArea(int screenWidth, int screenHeight);

}  // namespace dvr::viewer
