// A count of the pictures the panes present, for measuring the display path from outside: with
// DVR_PRESENTED_PICTURES=S (or S,D) in the environment, the pictures drawn that are new to their
// pane (a generation the pane has not drawn before) are counted from S seconds after start (for D
// seconds), beside the pictures handed to the panes in the same span (decoded and due on screen);
// both and the seconds they cover are printed on stderr at exit. Without it nothing is counted.
#pragma once

#include <memory>

#include "viewer/app/panes/pane_display.h"
#include "viewer/live/pane_sink.h"

namespace dvr::viewer {

// Called by a surface for each pane picture it draws (on the window's thread).
void CountPresentedPicture(const PaneDisplay& display, int pane);

// While pictures are counted, a sink that counts each picture handed to a pane and passes
// everything on to `panes`; null otherwise (the panes are handed their pictures directly).
std::unique_ptr<PaneSink> CountHandedPictures(PaneSink& panes);

}  // namespace dvr::viewer
