/*
 * Decides what a layout button does, and converts between panes per side and button ids in both
 * directions.
 */
#include "viewer/app/control/layout_commands.h"

#include "viewer/app/settings/viewer_strings.h"

namespace dvr::viewer {

LayoutDecision DecideLayout(int perSide, int currentPerSide, bool enlarged, const std::array<bool, kMaxPanes>& occupied) {
  // Sizes outside 2..6, the current layout and any press while a pane is enlarged all give
  // Kind::Nothing.
  if (perSide < 2 || perSide > 6) return {};
  if (perSide == currentPerSide || enlarged) return {};
  // Only a smaller grid can hide panes. The check starts at the first pane past the new grid.
  // Example: going from 4 to 3 checks panes 9 upward, and the first occupied one refuses with
  // kTexts[1].
  if (perSide < currentPerSide && perSide < 6) {
    for (int k = perSide * perSide; k < kMaxPanes; ++k) {
      if (!occupied[static_cast<size_t>(k)]) continue;
      static constexpr const char* kTexts[] = {text::kStopPanesAfter4, text::kStopPanesAfter9,
                                               text::kStopPanesAfter16, text::kStopPanesAfter25};
      return {LayoutDecision::Kind::Refuse, kTexts[perSide - 2], text::kStopPlayingCaption};
    }
  }
  // Apply carries empty texts, because only a refusal shows a box.
  return {LayoutDecision::Kind::Apply, {}, {}};
}

int LayoutCommandId(int perSide) {
  switch (perSide) {
    case 2: return 1023;
    case 3: return 1022;
    case 4: return 1024;
    case 5: return 1029;
    case 6: return 1027;
    default: return 0;
  }
}

// Tries each size from 2 to 6 against LayoutCommandId, so 1024 gives 4 and any other id gives 0.
int PerSideOfLayoutCommand(int id) {
  for (int n = 2; n <= 6; ++n)
    if (LayoutCommandId(n) == id) return n;
  return 0;
}

}  // namespace dvr::viewer
