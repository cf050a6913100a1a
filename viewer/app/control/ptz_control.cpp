/*
 * Maps each PTZ button to the codes it sends, keeps per-pane toggle states and hands commands to
 * the ConnectionTable. Press and Release look up CodesFor and pass each code to SendAll, which
 * asks the target callback for the pane's camera and queues the command on the connections to that
 * host and port. Toggles, presets and the tour go through SendFirst instead. A toggle's state in
 * toggles_ is flipped before its code is chosen, so the code sent always matches the new state.
 */
#include "viewer/app/control/ptz_control.h"

namespace dvr::viewer {
namespace {

// Panes outside 0 to kMaxPanes - 1 are refused here, so the toggle arrays below are never indexed
// out of range.
bool ValidPane(int pane) { return pane >= 0 && pane < kMaxPanes; }

}  // namespace

// Each release list sends the axis' own stop first and then the general PTZ_STOP. Toggles get a
// default PtzButtonCodes with an empty release and the default press PTZ_UP, which is why Press
// and Release check IsPtzToggle first.
PtzButtonCodes CodesFor(PtzButton button) {
  switch (button) {
    case PtzButton::Up: return {PTZ_UP, {PTZ_STOP_TILT, PTZ_STOP}};
    case PtzButton::Down: return {PTZ_DOWN, {PTZ_STOP_TILT, PTZ_STOP}};
    case PtzButton::Left: return {PTZ_LEFT, {PTZ_STOP_PAN, PTZ_STOP}};
    case PtzButton::Right: return {PTZ_RIGHT, {PTZ_STOP_PAN, PTZ_STOP}};
    case PtzButton::FocusNear: return {PTZ_FOCUS_NEAR, {PTZ_STOP_FOCUS, PTZ_STOP}};
    case PtzButton::FocusFar: return {PTZ_FOCUS_FAR, {PTZ_STOP_FOCUS, PTZ_STOP}};
    case PtzButton::ZoomTele: return {PTZ_ZOOM_TELE, {PTZ_STOP_ZOOM, PTZ_STOP}};
    case PtzButton::ZoomWide: return {PTZ_ZOOM_WIDE, {PTZ_STOP_ZOOM, PTZ_STOP}};
    case PtzButton::IrisClose: return {PTZ_IRIS_CLOSE, {PTZ_STOP_IRIS, PTZ_STOP}};
    case PtzButton::IrisOpen: return {PTZ_IRIS_OPEN, {PTZ_STOP_IRIS, PTZ_STOP}};
    case PtzButton::ToggleA:
    case PtzButton::ToggleB: break;
  }
  return {};
}

bool IsPtzToggle(PtzButton button) { return button == PtzButton::ToggleA || button == PtzButton::ToggleB; }

// A and B start at 1 in every pane; c_ keeps its value-initialised 0.
PtzToggleStates::PtzToggleStates() {
  a_.fill(1);
  b_.fill(1);
}

// An invalid pane reads as off.
bool PtzToggleStates::A(int pane) const { return ValidPane(pane) && a_[static_cast<size_t>(pane)]; }
bool PtzToggleStates::B(int pane) const { return ValidPane(pane) && b_[static_cast<size_t>(pane)]; }
bool PtzToggleStates::C(int pane) const { return ValidPane(pane) && c_[static_cast<size_t>(pane)]; }

// An invalid pane returns the OFF code and changes no state. Example: pane 2 holding 1 becomes 0
// and returns PTZ_TOGGLE_A_OFF. FlipB and FlipC work the same way.
uint8_t PtzToggleStates::FlipA(int pane) {
  if (!ValidPane(pane)) return PTZ_TOGGLE_A_OFF;
  uint8_t& s = a_[static_cast<size_t>(pane)];
  s = s ? 0 : 1;
  return s ? PTZ_TOGGLE_A_ON : PTZ_TOGGLE_A_OFF;
}

uint8_t PtzToggleStates::FlipB(int pane) {
  if (!ValidPane(pane)) return PTZ_TOGGLE_B_OFF;
  uint8_t& s = b_[static_cast<size_t>(pane)];
  s = s ? 0 : 1;
  return s ? PTZ_TOGGLE_B_ON : PTZ_TOGGLE_B_OFF;
}

uint8_t PtzToggleStates::FlipC(int pane) {
  if (!ValidPane(pane)) return PTZ_TOGGLE_C_OFF;
  uint8_t& s = c_[static_cast<size_t>(pane)];
  s = s ? 0 : 1;
  return s ? PTZ_TOGGLE_C_ON : PTZ_TOGGLE_C_OFF;
}

PtzController::PtzController(ConnectionTable& connections, std::function<std::optional<PtzTarget>(int)> target)
    : connections_(connections), target_(std::move(target)) {}

// Returns 0 when there is no callback or the pane shows no live camera; otherwise it returns what
// UseAsync reports. The lambda captures by value because it may run later, once a connection comes
// up.
int PtzController::SendAll(int pane, uint8_t code, uint16_t speed) {
  const auto t = target_ ? target_(pane) : std::nullopt;
  if (!t) return 0;
  return connections_.UseAsync(t->host, t->port, [code, channel = t->channel, speed](ControlConnection& c) {
    return c.SendPtzCommand(code, channel, speed);
  });
}

// The same as SendAll except that it passes true to UseAsync.
int PtzController::SendFirst(int pane, uint8_t code, uint16_t speed) {
  const auto t = target_ ? target_(pane) : std::nullopt;
  if (!t) return 0;
  return connections_.UseAsync(
      t->host, t->port,
      [code, channel = t->channel, speed](ControlConnection& c) { return c.SendPtzCommand(code, channel, speed); },
      true);
}

int PtzController::Press(PtzButton button, int selectedPane) {
  if (IsPtzToggle(button)) return 0;
  return SendAll(selectedPane, CodesFor(button).press, 0);
}

// Sums over the release codes. Example: Up sends PTZ_STOP_TILT and then PTZ_STOP, which gives 2
// when one connection takes each at once.
int PtzController::Release(PtzButton button, int selectedPane) {
  if (IsPtzToggle(button)) return 0;
  int sent = 0;
  for (uint8_t code : CodesFor(button).release) sent += SendAll(selectedPane, code, 0);
  return sent;
}

// The state of statePane is flipped and the code goes to selectedPane's recorder. The flip happens
// even when that pane has no camera and nothing is sent.
int PtzController::FlipToggle(PtzButton button, int statePane, int selectedPane) {
  if (!IsPtzToggle(button)) return 0;
  const uint8_t code = button == PtzButton::ToggleA ? toggles_.FlipA(statePane) : toggles_.FlipB(statePane);
  return SendFirst(selectedPane, code, 0);
}

// Toggle C uses the selected pane both for its state and as the target.
int PtzController::FlipToggleC(int selectedPane) { return SendFirst(selectedPane, toggles_.FlipC(selectedPane), 0); }

// Presets 0 to 16 pass, which is 17 values, as in kMenuPresetIds. The preset number travels in the
// speed field.
int PtzController::GotoPreset(int pane, int preset) {
  if (preset < 0 || preset > 16) return 0;
  return SendFirst(pane, PTZ_GOTO_PRESET, static_cast<uint16_t>(preset));
}

int PtzController::PresetTour(int pane) { return SendFirst(pane, PTZ_PRESET_TOUR, 0); }

}  // namespace dvr::viewer
