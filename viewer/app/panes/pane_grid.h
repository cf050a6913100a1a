// The pane grid of the video area as plain arithmetic and state: which pane shows which kind of
// player, how many panes a side the layout has, where each pane lies and which pane a point hits.
// The widgets that paint panes and the commands that fill them both read it, so the rules live in
// one place and can be tested without a window.
#pragma once

#include <array>
#include <cstdint>

namespace dvr::viewer {

constexpr int kMaxPanes = 36;
constexpr int kMinPanesPerSide = 2;
constexpr int kMaxPanesPerSide = 6;

enum class PaneKind : int { Free = 0, Live = 1, Remote = 2, Local = 3 };

struct PaneRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool operator==(const PaneRect&) const = default;
};

// 4, 9, 16, 25 or 36.
bool IsLayoutPaneCount(int count);
// Panes 0..count-1 row by row in a W x H client area, then rectangle 36 = the whole area. The
// last column and row may end up to n - 1 pixels short of W and H. Other entries stay empty.
std::array<PaneRect, kMaxPanes + 1> ComputePaneRects(int width, int height, int count);
// One pane's rectangle in an n x n grid of a W x H area.
PaneRect GetPaneRect(int width, int height, int perSide, int pane);
// Where a pane's picture goes on the painter surface: (x, y) one pixel inside the grid cell, width and height
// the cell's size (the caller takes one or two pixels off, as each player kind does).
PaneRect PainterPaneRect(int width, int height, int perSide, int pane);
// The pane under (x, y) in an n x n grid of a W x H area. Points outside the area and in the
// leftover pixels of the last column or row are clamped to the nearest pane, never past it.
int HitTestPane(int x, int y, int width, int height, int perSide);
// Panes a side after autoplay of `cameras` with `used` panes taken: the layout stays when they
// fit in 4 - used, else the smallest of 3 x 3 .. 5 x 5 they fit in, else 6 x 6.
int AutoPlayPanesPerSide(int cameras, int used, int currentPerSide);

// Pane kinds and the layout in use. The user-interface thread owns it.
class PaneGrid {
 public:
  int PanesPerSide() const { return perSide_; }
  int PaneCount() const { return perSide_ * perSide_; }
  void SetPanesPerSide(int n);
  PaneKind Kind(int pane) const;
  void SetKind(int pane, PaneKind kind);
  int PanesInUse() const;

  struct Allocation {
    int pane = -1;         // -1: no free pane
    int panesPerSide = 2;  // the layout the caller must apply when it grew
    bool grew = false;
  };
  // With every pane of the layout taken the layout grows by one a side and the first new pane is
  // the answer; else the first free pane of the layout. -1 when all 36 are taken.
  Allocation AllocatePane() const;

 private:
  int perSide_ = kMinPanesPerSide;
  std::array<PaneKind, kMaxPanes> kinds_{};
};

}  // namespace dvr::viewer
