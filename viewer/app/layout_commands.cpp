/*
 * Decides what a layout button does for a count of panes per side, and maps those counts to
 * command ids and back.
 */
#include "viewer/app/layout_commands.h"

namespace dvr::viewer {

LayoutDecision DecideLayout(int perSide, int currentPerSide, bool enlarged, const std::array<bool, 36>& occupied) {
  // Below 2 or above 6 per side, for the current layout, or while enlarged, the default decision
  // is returned, whose kind is Nothing.
  if (perSide < 2 || perSide > 6) return {};
  if (perSide == currentPerSide || enlarged) return {};
  if (perSide < currentPerSide && perSide < 6) {
    // Shrinking to 3 per side checks panes 9 to 35. The first occupied one refuses with text index
    // 1.
    for (int k = perSide * perSide; k < 36; ++k) {
      if (!occupied[static_cast<size_t>(k)]) continue;
      static constexpr const char* kTexts[] = {
          "请停止画面4之后正在播放的画面", "请停止画面9之后正在播放的画面",
          "请停止画面16之后正在播放的画面", "请停止画面25之后正在播放的画面"};
      return {LayoutDecision::Kind::Refuse, kTexts[perSide - 2], "请先停止播放"};
    }
  }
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

int PerSideOfLayoutCommand(int id) {
  for (int n = 2; n <= 6; ++n)
    if (LayoutCommandId(n) == id) return n;
  return 0;
}

}  // namespace dvr::viewer
