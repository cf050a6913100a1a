// The window's own command buttons: exit, minimise, connect, settings, enlarge, the five layouts
// and full screen, each with its two pictures, its name, its tooltip and its place on the screen.
// The pressed look is what the command shows while it runs (a dialog open, the minimise click,
// the exit, an enlarged pane; a layout button while its layout is in use).
#pragma once

#include <functional>
#include <map>

class QWidget;

namespace dvr::viewer {

class BitmapButton;

// The buttons, children of `window` placed for a screen of the given size, by command id; a
// button's release by the user runs `run` with its id.
std::map<int, BitmapButton*> MakeCommandButtons(QWidget* window, int screenWidth, int screenHeight,
                                                std::function<void(int id)> run);

}  // namespace dvr::viewer
