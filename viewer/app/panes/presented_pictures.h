// A count of the pictures the panes present, for measuring the display path from outside: with
// DVR_PRESENTED_PICTURES=S in the environment, the pictures drawn that are new to their pane (a
// generation the pane has not drawn before) are counted from S seconds after start, and the count
// and the seconds it covers are printed on stderr at exit. Without it nothing is counted.
#pragma once

#include "viewer/app/panes/pane_display.h"

namespace dvr::viewer {

// Called by a surface for each pane picture it draws (on the window's thread).
void CountPresentedPicture(const PaneDisplay& display, int pane);

}  // namespace dvr::viewer
