// The layout buttons' rule: a smaller grid would hide panes that still show something, so it is
// refused with a box naming the first pane that must be stopped; while a pane is enlarged the
// buttons do nothing, and the 36-pane grid hides nothing.
#pragma once

#include <array>
#include <string>

#include "viewer/app/panes/pane_grid.h"


namespace dvr::viewer {

struct LayoutDecision {
  enum class Kind { Nothing, Refuse, Apply };
  Kind kind = Kind::Nothing;
  std::string text;     // the refusal box's text
  std::string caption;  // its caption
};

// The layout command for n panes a side (2..6), given the current layout, the enlarged flag and
// which panes hold a player.
LayoutDecision DecideLayout(int perSide, int currentPerSide, bool enlarged, const std::array<bool, kMaxPanes>& occupied);

// The layout button's id for n panes a side (1023, 1022, 1024, 1029, 1027), 0 for others.
int LayoutCommandId(int perSide);
// Panes a side of a layout button's id, 0 for other ids.
int PerSideOfLayoutCommand(int id);

}  // namespace dvr::viewer
