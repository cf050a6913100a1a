/*
 * Turns PTZ panel buttons into command codes and sends them to the recorder shown in a pane. The
 * pane's host and channel come from a callback given at construction. Movement, focus, zoom and
 * iris buttons send one press code and two release codes to every connection with that host, while
 * toggles, presets and tours go only to the first one. PtzToggleStates keeps on/off bits per pane,
 * and each flip turns a bit into an on or off code.
 */
#include "viewer/app/ptz_control.h"

namespace dvr::viewer {
namespace {

// Panes run from 0 to 35; outside that range, states read false and flips change nothing but
// return the off code.
bool ValidPane(int pane) { return pane >= 0 && pane < 36; }

}  // namespace

// Release stops the moving axis first, then sends the general stop. The toggle buttons yield an
// empty value here, which Press and Release never use because they refuse toggles first.
PtzButtonCodes CodesFor(PtzButton button) {
  switch (button) {
    case PtzButton::Up: return {ptz::kUp, {ptz::kStopTilt, ptz::kStop}};
    case PtzButton::Down: return {ptz::kDown, {ptz::kStopTilt, ptz::kStop}};
    case PtzButton::Left: return {ptz::kLeft, {ptz::kStopPan, ptz::kStop}};
    case PtzButton::Right: return {ptz::kRight, {ptz::kStopPan, ptz::kStop}};
    case PtzButton::FocusNear: return {ptz::kFocusNear, {ptz::kStopFocus, ptz::kStop}};
    case PtzButton::FocusFar: return {ptz::kFocusFar, {ptz::kStopFocus, ptz::kStop}};
    case PtzButton::ZoomTele: return {ptz::kZoomTele, {ptz::kStopZoom, ptz::kStop}};
    case PtzButton::ZoomWide: return {ptz::kZoomWide, {ptz::kStopZoom, ptz::kStop}};
    case PtzButton::IrisClose: return {ptz::kIrisClose, {ptz::kStopIris, ptz::kStop}};
    case PtzButton::IrisOpen: return {ptz::kIrisOpen, {ptz::kStopIris, ptz::kStop}};
    case PtzButton::ToggleA:
    case PtzButton::ToggleB: break;
  }
  return {};
}

bool IsPtzToggle(PtzButton button) { return button == PtzButton::ToggleA || button == PtzButton::ToggleB; }

// A and B start on in every pane, so the first FlipA of a pane turns its bit to 0 and returns
// kToggleAOff.
PtzToggleStates::PtzToggleStates() {
  a_.fill(1);
  b_.fill(1);
}

bool PtzToggleStates::A(int pane) const { return ValidPane(pane) && a_[static_cast<size_t>(pane)]; }
bool PtzToggleStates::B(int pane) const { return ValidPane(pane) && b_[static_cast<size_t>(pane)]; }
bool PtzToggleStates::C(int pane) const { return ValidPane(pane) && c_[static_cast<size_t>(pane)]; }

uint8_t PtzToggleStates::FlipA(int pane) {
  if (!ValidPane(pane)) return ptz::kToggleAOff;
  uint8_t& s = a_[static_cast<size_t>(pane)];
  s = s ? 0 : 1;
  return s ? ptz::kToggleAOn : ptz::kToggleAOff;
}

uint8_t PtzToggleStates::FlipB(int pane) {
  if (!ValidPane(pane)) return ptz::kToggleBOff;
  uint8_t& s = b_[static_cast<size_t>(pane)];
  s = s ? 0 : 1;
  return s ? ptz::kToggleBOn : ptz::kToggleBOff;
}

uint8_t PtzToggleStates::FlipC(int pane) {
  if (!ValidPane(pane)) return ptz::kToggleCOff;
  uint8_t& s = c_[static_cast<size_t>(pane)];
  s = s ? 0 : 1;
  return s ? ptz::kToggleCOn : ptz::kToggleCOff;
}

PtzController::PtzController(ConnectionTable& connections, std::function<std::optional<PtzTarget>(int)> target)
    : connections_(connections), target_(std::move(target)) {}

int PtzController::SendAll(int pane, uint8_t code, uint16_t speed) {
  // An empty callback or a pane without a target sends nothing and returns 0.
  const auto t = target_ ? target_(pane) : std::nullopt;
  if (!t) return 0;
  int sent = 0;
  for (auto& c : connections_.AllWithHost(t->host)) sent += c->SendPtzCommand(code, t->channel, speed) ? 1 : 0;
  return sent;
}

int PtzController::SendFirst(int pane, uint8_t code, uint16_t speed) {
  const auto t = target_ ? target_(pane) : std::nullopt;
  if (!t) return 0;
  auto c = connections_.FirstWithHost(t->host);
  return c && c->SendPtzCommand(code, t->channel, speed) ? 1 : 0;
}

int PtzController::Press(PtzButton button, int selectedPane) {
  if (IsPtzToggle(button)) return 0;
  return SendAll(selectedPane, CodesFor(button).press, 0);
}

int PtzController::Release(PtzButton button, int selectedPane) {
  if (IsPtzToggle(button)) return 0;
  int sent = 0;
  // Each release code goes to every matching connection, so with two connections that both succeed
  // Release counts 4 sends.
  for (uint8_t code : CodesFor(button).release) sent += SendAll(selectedPane, code, 0);
  return sent;
}

int PtzController::FlipToggle(PtzButton button, int statePane, int selectedPane) {
  if (!IsPtzToggle(button)) return 0;
  // The bit is flipped in statePane but the command goes to selectedPane's recorder; the bit flips
  // even when no connection is found.
  const uint8_t code = button == PtzButton::ToggleA ? toggles_.FlipA(statePane) : toggles_.FlipB(statePane);
  return SendFirst(selectedPane, code, 0);
}

int PtzController::FlipToggleC(int selectedPane) { return SendFirst(selectedPane, toggles_.FlipC(selectedPane), 0); }

// Presets 0 to 16 pass, and the number travels in the speed field of the command.
int PtzController::GotoPreset(int pane, int preset) {
  if (preset < 0 || preset > 16) return 0;
  return SendFirst(pane, ptz::kGotoPreset, static_cast<uint16_t>(preset));
}

int PtzController::PresetTour(int pane) { return SendFirst(pane, ptz::kPresetTour, 0); }

}  // namespace dvr::viewer
