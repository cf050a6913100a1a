/*
 * Integer arithmetic for the n x n pane layout and the kind of each pane. Cells are the area
 * divided by n, rounded down, so all functions agree on cell edges. GetPaneRect, PainterPaneRect
 * and HitTestPane clamp the side count, so none of them divides by zero.
 */
#include "viewer/app/panes/pane_grid.h"

#include <algorithm>

namespace dvr::viewer {

bool IsLayoutPaneCount(int count) {
  for (int n = kMinPanesPerSide; n <= kMaxPanesPerSide; ++n)
    if (count == n * n) return true;
  return false;
}

std::array<PaneRect, kMaxPanes + 1> ComputePaneRects(int width, int height, int count) {
  std::array<PaneRect, kMaxPanes + 1> rects{};
  rects[kMaxPanes] = PaneRect{0, 0, width, height};
  for (int n = kMinPanesPerSide; n <= kMaxPanesPerSide; ++n) {
    if (count != n * n) continue;
    // Example: an 808 x 657 area with count 9 gives 269 x 219 cells, and pane 4 is {269, 219, 538,
    // 438}; the last column ends at 807.
    for (int k = 0; k < count; ++k) rects[k] = GetPaneRect(width, height, n, k);
  }
  return rects;
}

PaneRect GetPaneRect(int width, int height, int perSide, int pane) {
  const int n = std::clamp(perSide, 1, kMaxPanesPerSide);
  const int w = width / n, h = height / n;
  const int col = pane % n, row = pane / n;
  return PaneRect{w * col, h * row, w * (col + 1), h * (row + 1)};
}

PaneRect PainterPaneRect(int width, int height, int perSide, int pane) {
  const int n = std::clamp(perSide, 1, kMaxPanesPerSide);
  const int w = width / n, h = height / n;
  const int x = (pane % n) * w + 1, y = (pane / n) * h + 1;
  return PaneRect{x, y, x + w, y + h};
}

int HitTestPane(int x, int y, int width, int height, int perSide) {
  const int n = std::clamp(perSide, 1, kMaxPanesPerSide);
  // max(1, ...) keeps the division defined when the area is narrower than n pixels. Example: width
  // 808 with n 3 maps x 807 to column 3, which is clamped to 2.
  const int w = std::max(1, width / n), h = std::max(1, height / n);
  const int col = std::clamp(x / w, 0, n - 1);
  const int row = std::clamp(y / h, 0, n - 1);
  return col + row * n;
}

int AutoPlayPanesPerSide(int cameras, int used, int currentPerSide) {
  // Example: 6 cameras with 1 pane used exceed 4 - 1 but fit 9 - 1, giving 3 a side; 30 cameras
  // exceed 25 and get 6.
  if (cameras <= 4 - used) return currentPerSide;
  for (int n = 3; n <= 5; ++n)
    if (cameras <= n * n - used) return n;
  return kMaxPanesPerSide;
}

void PaneGrid::SetPanesPerSide(int n) { perSide_ = std::clamp(n, kMinPanesPerSide, kMaxPanesPerSide); }

PaneKind PaneGrid::Kind(int pane) const {
  // Out-of-range panes read as Free, and SetKind ignores them.
  return pane >= 0 && pane < kMaxPanes ? kinds_[pane] : PaneKind::Free;
}

void PaneGrid::SetKind(int pane, PaneKind kind) {
  if (pane >= 0 && pane < kMaxPanes) kinds_[pane] = kind;
}

int PaneGrid::PanesInUse() const {
  return static_cast<int>(std::count_if(kinds_.begin(), kinds_.end(), [](PaneKind k) { return k != PaneKind::Free; }));
}

PaneGrid::Allocation PaneGrid::AllocatePane() const {
  Allocation a;
  a.panesPerSide = perSide_;
  const int inUse = PanesInUse();
  // PanesInUse counts all 36 kinds, even those outside the layout. Example: 2 a side with panes
  // 0..3 taken grows to 3 and answers pane 4. perSide_ is left unchanged; the caller applies
  // panesPerSide.
  if (inUse >= PaneCount()) {
    if (perSide_ >= kMaxPanesPerSide) return a;  // all 36 taken
    a.panesPerSide = perSide_ + 1;
    a.grew = true;
  }
  const int count = a.panesPerSide * a.panesPerSide;
  for (int k = 0; k < count; ++k) {
    if (kinds_[k] == PaneKind::Free) {
      a.pane = k;
      break;
    }
  }
  return a;
}

}  // namespace dvr::viewer
