// Where the main window's controls sit. A 1024 x 768 screen (width exactly 1024) keeps the
// hand-placed positions its skin was drawn for; any other screen places them in thousandths of
// its width and height, so the same window scales to whatever monitor the operator has. Pure
// arithmetic, kept apart from the widgets so it can be checked value by value.
#pragma once

#include <optional>

namespace dvr::viewer {

// Control ids of the main window that have a place (the command ids of its buttons, and the
// tree, transport and decoration controls).
enum PlacedControl : int {
  kCtlExit = 1021,
  kCtlMinimise = 1123,
  kCtlSound = 1026,
  kCtlSnapshot = 1068,
  kCtlPrint = 1149,
  kCtlPtzToggleC = 1093,
  kCtlLayout4 = 1023,
  kCtlLayout9 = 1022,
  kCtlLayout16 = 1024,
  kCtlLayout25 = 1029,
  kCtlLayout36 = 1027,
  kCtlFullScreen = 1025,
  kCtlConnect = 1076,
  kCtlSettings = 1011,
  kCtlEnlarge = 32784,
  kCtlOpenFile = 1044,
  kCtlTree = 1150,
  kCtlPlayPause = 1153,
  kCtlStop = 1152,
  kCtlFast = 1154,
  kCtlStep = 1155,
  kCtlCif = 1028,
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

}  // namespace dvr::viewer
