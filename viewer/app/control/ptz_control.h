// What the pan-tilt-zoom panel sends. A movement starts while its button is held and stops when
// it is let go: the press sends the start code, the release the stop code of its pair and then
// the general stop, so a camera never keeps turning after the operator let go. Three toggle
// buttons keep a per-pane state and send one code each time they flip. Everything goes to the
// recorder of the selected pane, on every control connection to that host (the toggles on the
// first only); a connection being made again gets them, in order, once it is up, and the window
// does not wait for it (ConnectionTable::UseAsync). No widgets here: the panel's buttons call
// Press and Release.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "viewer/app/control/placement.h"
#include "viewer/app/panes/pane_grid.h"
#include "viewer/protocol/connection_table.h"

namespace dvr::viewer {

struct PtzButtonCodes {
  uint8_t press = PTZ_UP;
  std::vector<uint8_t> release;  // empty for the toggles
};
// The codes of a movement button (toggles have none here: they send on flipping).
PtzButtonCodes CodesFor(PtzButton button);
bool IsPtzToggle(PtzButton button);

// The camera a PTZ command is for: the recorder host and channel shown in a pane.
struct PtzTarget {
  std::string host;
  uint16_t channel = 1;
  uint16_t port = 0;  // the recorder's control port; 0 when not known (every port of the host)
};

// Per-pane states of the three toggle buttons: A and B start at 1, C at 0.
class PtzToggleStates {
 public:
  PtzToggleStates();
  bool A(int pane) const;
  bool B(int pane) const;
  bool C(int pane) const;
  // Flip and return the code to send.
  uint8_t FlipA(int pane);
  uint8_t FlipB(int pane);
  uint8_t FlipC(int pane);

 private:
  std::array<uint8_t, kMaxPanes> a_{}, b_{}, c_{};
};

class PtzController {
 public:
  // `target` gives the camera of a pane, or nothing when the pane shows no live camera.
  PtzController(ConnectionTable& connections, std::function<std::optional<PtzTarget>(int pane)> target);

  // Movement buttons, for the selected pane. They return how many commands went out at once.
  int Press(PtzButton button, int selectedPane);
  int Release(PtzButton button, int selectedPane);
  // Toggle A or B of `statePane` (the last clicked pane), sent to the selected pane's recorder.
  int FlipToggle(PtzButton button, int statePane, int selectedPane);
  // Button 1093: toggle C of the selected pane.
  int FlipToggleC(int selectedPane);
  // Pane-menu presets: the first connection to the pane's recorder only.
  int GotoPreset(int pane, int preset);
  int PresetTour(int pane);

  const PtzToggleStates& Toggles() const { return toggles_; }

 private:
  int SendAll(int pane, uint8_t code, uint16_t speed);
  int SendFirst(int pane, uint8_t code, uint16_t speed);

  ConnectionTable& connections_;
  std::function<std::optional<PtzTarget>(int)> target_;
  PtzToggleStates toggles_;
};

}  // namespace dvr::viewer
