// Where the main window's controls sit. A 1024 x 768 screen (width exactly 1024) keeps the
// hand-placed positions its skin was drawn for; any other screen places them in thousandths of
// its width and height, so the same window scales to whatever monitor the operator has. Pure
// arithmetic, kept apart from the widgets so it can be checked value by value.
#pragma once

#include <optional>
#include <vector>

#include "viewer/app/control/command_table.h"

namespace dvr::viewer {

// Controls of the main window that have a place and no command: the tree, the transport strip's
// combo, bar and time text, the decorations. Buttons are placed by their command ids.
enum PlacedControl : int {
  kCtlTree = 1150,
  kCtlSpeedCombo = 1065,
  kCtlPositionBar = 1062,
  kCtlTimeText = 1063,
  kCtlDecoration1179 = 1179,
  kCtlDecoration1180 = 1180,
  kCtlDecoration1181 = 1181,
  kCtlDecoration1182 = 1182,
  kCtlDecoration1183 = 1183,
  kCtlDecoration1184 = 1184,
};

struct ControlPlacement {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool visible = true;  // the control starts shown (else hidden until a feature shows it)
  bool operator==(const ControlPlacement&) const = default;
};

// The twelve buttons of the pan-tilt-zoom panel.
enum class PtzButton : int {
  Up, Down, Left, Right, FocusNear, FocusFar, ZoomTele, ZoomWide, IrisClose, IrisOpen, ToggleA, ToggleB,
};
constexpr int kPtzButtonCount = 12;

struct PtzBitmaps {
  int normal = 0;
  int pressed = 0;
};

bool IsReferenceScreen(int screenWidth);  // the 1024 x 768 layout applies

// Empty for ids that have no place in the window.
std::optional<ControlPlacement> PlaceControl(int id, int screenWidth, int screenHeight);
ControlPlacement PlacePtzButton(PtzButton button, int screenWidth, int screenHeight);
// The bitmap ids of a PTZ button's two looks (the focus, iris and zoom buttons use another pair
// on screens other than 1024 wide).
PtzBitmaps PtzButtonBitmaps(PtzButton button, int screenWidth);

// One picture of the window's skin at (x, y), width x height: the picture's own size when drawn
// unscaled, the area it is stretched over when `stretched`.
struct SkinPiece {
  int bitmap = 0;
  int x = 0;
  int y = 0;
  bool stretched = false;
  int width = 0;
  int height = 0;
  bool operator==(const SkinPiece&) const = default;
};
// The skin behind the controls: four pieces around the video area on a screen 1024 wide, one
// picture stretched over the whole screen on any other.
std::vector<SkinPiece> SkinPieces(int screenWidth, int screenHeight);

}  // namespace dvr::viewer
