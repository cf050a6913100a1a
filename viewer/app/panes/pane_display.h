// What the video area shows, as both surfaces read it: the latest picture of every pane, the
// layout, the enlarged and the selected pane. Owned by VideoArea on the user-interface thread;
// painters only read it while painting.
#pragma once

#include <array>
#include <cstdint>

#include "viewer/app/panes/pane_grid.h"
#include "viewer/live/pane_frame_slots.h"

namespace dvr::viewer {

static_assert(PaneFrameSlots::kPaneCount == kMaxPanes, "one slot of the live engine per pane");

struct PaneDisplay {
  std::array<PaneFrame, kMaxPanes> frames;
  std::array<uint64_t, kMaxPanes> generation{};  // bumped whenever a pane's picture changes
  int perSide = 2;
  int enlargedPane = -1;  // -1: the grid is shown
  int selectedPane = 0;

  bool HasPicture(int pane) const {
    const PaneFrame& f = frames[static_cast<size_t>(pane)];
    return !f.stopped && f.width > 0 && f.height > 0 &&
           f.yuy2.size() >= static_cast<size_t>(f.width) * static_cast<size_t>(f.height) * 2;
  }
};

// The caption, text and line colours both surfaces use (0xRRGGBB).
constexpr uint32_t kCaptionRgb = 0x00FF00;
constexpr uint32_t kRecRgb = 0xFF0000;
constexpr uint32_t kBackgroundRgb = 0x080101;     // red 8, green 1, blue 1
constexpr uint32_t kGridLineRgb = 0x9696C8;       // red 150, green 150, blue 200
constexpr uint32_t kSelectionFrameRgb = 0xC8643C;  // red 200, green 100, blue 60

}  // namespace dvr::viewer
