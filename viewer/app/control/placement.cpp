#include "viewer/app/control/placement.h"

#include <algorithm>
#include <array>

namespace dvr::viewer {
namespace {

// Thousandths of a screen length, rounded down as the window always placed them.
int PerMille(int length, int perMille) { return length * perMille / 1000; }

// Sizes of the controls (the images drawn for them have these sizes).
struct Size {
  int width;
  int height;
};
constexpr Size kExitSize{48, 28};
constexpr Size kMinimiseSize{36, 24};
constexpr Size kStripButtonSize{48, 32};  // sound, snapshot, print
constexpr Size kToggleCSize{40, 40};      // sits in the middle of the direction cross
constexpr Size kLayoutButtonSize{34, 32};
constexpr Size kTopButtonSize{32, 32};  // connect, settings, enlarge, open
constexpr Size kTransportSize{38, 28};
constexpr Size kComboSize{54, 24};
constexpr Size kTimeTextSize{64, 22};
// Decorations round the PTZ panel: the pad behind the direction cross, the labels between the
// lens buttons' minus and plus, the plates behind the two toggles (7 pixels round toggle B, 5 to
// the sides of toggle A).
constexpr Size kCrossPadSize{117, 113};
constexpr Size kLensLabelSize{74, 26};
constexpr Size kTogglePlateBSize{54, 38};
constexpr Size kTogglePlateASize{50, 38};
// The direction cross: up and down are wide, left and right tall, around a 55 x 55 middle.
constexpr Size kVerticalArrowSize{55, 21};
constexpr Size kHorizontalArrowSize{21, 55};
constexpr Size kLensButtonSize{26, 26};  // focus, iris, zoom
constexpr Size kToggleSize{40, 24};

ControlPlacement At(int x, int y, Size s, bool visible = true) { return {x, y, s.width, s.height, visible}; }

}  // namespace

bool IsReferenceScreen(int screenWidth) { return screenWidth == 1024; }

std::optional<ControlPlacement> PlaceControl(int id, int W, int H) {
  const bool ref = IsReferenceScreen(W);
  auto pm = [&](int x, int y, Size s, bool visible = true) { return At(PerMille(W, x), PerMille(H, y), s, visible); };
  const int X = PerMille(W, 910);
  switch (id) {
    case kCtlDecoration1179:
      return ref ? At(0, 0, kCrossPadSize, false) : At(X - 39, PerMille(H, 590), kCrossPadSize);
    case kCtlDecoration1180:
    case kCtlDecoration1181:
    case kCtlDecoration1182: {
      const int i = id - kCtlDecoration1180;
      return ref ? At(0, 0, kLensLabelSize, false) : At(X - 10, PerMille(H, 730 + 40 * i), kLensLabelSize);
    }
    case kCtlDecoration1183:
      return ref ? At(0, 0, kTogglePlateBSize, false) : At(X - 25, PerMille(H, 850), kTogglePlateBSize);
    case kCtlDecoration1184:
      return ref ? At(0, 0, kTogglePlateASize, false) : At(X + 40, PerMille(H, 850), kTogglePlateASize);
    case kCmdExit: return ref ? At(886, 678, kExitSize) : pm(910, 910, kExitSize);
    case kCmdMinimise: return ref ? At(844, 713, kMinimiseSize) : At(X - 45, PerMille(H, 940), kMinimiseSize);
    case kCmdSound: return ref ? At(731, 699, kStripButtonSize) : pm(750, 920, kStripButtonSize);
    case kCmdSnapshot: return ref ? At(678, 699, kStripButtonSize) : pm(700, 920, kStripButtonSize);
    case kCmdPrint: return ref ? At(626, 699, kStripButtonSize) : pm(650, 920, kStripButtonSize);
    case kCmdPtzToggleC: return ref ? At(900, 435, kToggleCSize) : At(X, PerMille(H, 590) + 38, kToggleCSize);
    case kCmdLayout4: return ref ? At(866, 319, kLayoutButtonSize) : pm(875, 510, kLayoutButtonSize);
    case kCmdLayout9: return ref ? At(903, 319, kLayoutButtonSize) : pm(910, 510, kLayoutButtonSize);
    case kCmdLayout16: return ref ? At(940, 319, kLayoutButtonSize) : pm(945, 510, kLayoutButtonSize);
    case kCmdLayout25: return ref ? At(866, 355, kLayoutButtonSize) : pm(875, 550, kLayoutButtonSize);
    case kCmdLayout36: return ref ? At(903, 355, kLayoutButtonSize) : pm(910, 550, kLayoutButtonSize);
    case kCmdFullScreen: return ref ? At(940, 355, kLayoutButtonSize) : pm(945, 550, kLayoutButtonSize);
    case kCmdConnect: return ref ? At(856, 24, kTopButtonSize) : pm(870, 230, kTopButtonSize);
    case kCmdSettings: return ref ? At(890, 24, kTopButtonSize) : pm(897, 230, kTopButtonSize);
    case kCmdEnlarge: return ref ? At(925, 24, kTopButtonSize) : pm(924, 230, kTopButtonSize);
    case kCmdOpenFile: return ref ? At(960, 24, kTopButtonSize) : pm(951, 230, kTopButtonSize);
    case kCtlTree: {
      if (ref) return At(847, 58, {150, 250});
      // Under the four buttons above it (thousandths alone put its first row under them), with
      // its bottom where the thousandths put it.
      const int top = std::max(PerMille(H, 255), PerMille(H, 230) + kTopButtonSize.height + 2);
      return At(PerMille(W, 864), top, {PerMille(W, 120), PerMille(H, 255) + PerMille(H, 250) - top});
    }
    case kCmdPlayPause: return ref ? At(29, 715, kTransportSize) : pm(60, 940, kTransportSize);
    case kCmdStop: return ref ? At(70, 715, kTransportSize) : pm(100, 940, kTransportSize);
    case kCmdFast: return ref ? At(111, 715, kTransportSize) : pm(140, 940, kTransportSize);
    case kCmdStep: return ref ? At(149, 715, kTransportSize) : pm(180, 940, kTransportSize);
    // Exactly where the fast button is, as on other screens: three pixels to its left a strip of
    // it showed between the stop and fast buttons.
    case kCmdCif: return ref ? At(111, 715, kTransportSize) : pm(140, 940, kTransportSize);
    case kCtlSpeedCombo: return ref ? At(201, 715, kComboSize, false) : pm(220, 940, kComboSize, false);
    case kCtlPositionBar: return ref ? At(262, 715, {280, 22}, false) : pm(280, 940, {PerMille(W, 260), 24}, false);
    case kCtlTimeText: return ref ? At(550, 715, kTimeTextSize) : pm(550, 940, kTimeTextSize);
    default: return std::nullopt;
  }
}

ControlPlacement PlacePtzButton(PtzButton button, int W, int H) {
  const int X = PerMille(W, 910);
  struct Row {
    int refX, refY;
    int dx;        // from X = 910/1000 W
    int yPerMille;  // base of y on other screens
    int dy;
    Size size;
  };
  static constexpr std::array<Row, kPtzButtonCount> kRows{{
      {892, 407, -8, 590, 8, kVerticalArrowSize},     // up
      {892, 483, -8, 590, 84, kVerticalArrowSize},    // down
      {871, 428, -29, 590, 29, kHorizontalArrowSize},  // left
      {947, 428, 47, 590, 29, kHorizontalArrowSize},  // right
      {963, 530, 64, 730, 0, kLensButtonSize},         // focus near
      {869, 530, -36, 730, 0, kLensButtonSize},        // focus far
      {963, 604, 64, 810, 0, kLensButtonSize},         // zoom tele
      {869, 604, -36, 810, 0, kLensButtonSize},        // zoom wide
      {963, 566, 64, 770, 0, kLensButtonSize},         // iris close
      {869, 566, -36, 770, 0, kLensButtonSize},        // iris open
      {936, 630, 45, 850, 7, kToggleSize},             // toggle A
      {886, 630, -18, 850, 7, kToggleSize},            // toggle B
  }};
  const Row& r = kRows[static_cast<size_t>(button)];
  if (IsReferenceScreen(W)) return At(r.refX, r.refY, r.size);
  return At(X + r.dx, PerMille(H, r.yPerMille) + r.dy, r.size);
}

PtzBitmaps PtzButtonBitmaps(PtzButton button, int screenWidth) {
  const bool ref = IsReferenceScreen(screenWidth);
  switch (button) {
    case PtzButton::Up: return {221, 228};
    case PtzButton::Left: return {227, 226};
    case PtzButton::Right: return {225, 224};
    case PtzButton::Down: return {223, 222};
    case PtzButton::FocusFar:
    case PtzButton::IrisOpen:
    case PtzButton::ZoomWide: return ref ? PtzBitmaps{468, 467} : PtzBitmaps{399, 406};
    case PtzButton::FocusNear:
    case PtzButton::IrisClose:
    case PtzButton::ZoomTele: return ref ? PtzBitmaps{466, 465} : PtzBitmaps{405, 404};
    case PtzButton::ToggleB: return {401, 400};
    case PtzButton::ToggleA: return {403, 402};
  }
  return {};
}

std::vector<SkinPiece> SkinPieces(int screenWidth, int screenHeight) {
  if (IsReferenceScreen(screenWidth)) {
    return {{419, 0, 0, false, 1024, 9}, {417, 0, 9, false, 9, 658}, {416, 0, 667, false, 1024, 101},
            {418, 818, 0, false, 206, 768}};
  }
  return {{458, 0, 0, true, screenWidth, screenHeight}};
}

}  // namespace dvr::viewer
