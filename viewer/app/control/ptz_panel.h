// The pan-tilt-zoom panel: twelve image buttons that look pressed while held. A movement button
// sends its start code on press and its stop codes on release (also when the pointer leaves the
// panel held, or the button is hidden, so a camera is never left moving); the two toggles flip
// their per-pane state on press and show the pressed look while that state is 0.
#pragma once

#include <QWidget>
#include <array>
#include <functional>

#include "viewer/app/control/placement.h"
#include "viewer/app/control/ptz_control.h"
#include "viewer/app/settings/bitmap_button.h"

namespace dvr::viewer {

class PtzPanel final : public QObject {
  Q_OBJECT
 public:
  // Buttons become children of `parent`, placed for a screen of the given size. `selectedPane`
  // and `lastClickedPane` are asked at each press.
  PtzPanel(QWidget* parent, int screenWidth, int screenHeight, PtzController& controller,
           std::function<int()> selectedPane, std::function<int()> lastClickedPane);

  BitmapButton* Button(PtzButton b) const { return buttons_[static_cast<size_t>(b)]; }
  // The toggles show the pressed look while the pane's state is 0 (a click selecting a pane).
  void ShowTogglesFor(int pane);

 private:
  PtzController& controller_;
  std::function<int()> selectedPane_, lastClickedPane_;
  std::array<BitmapButton*, kPtzButtonCount> buttons_{};
  std::array<int, kPtzButtonCount> pressedPane_{};  // a release stops what its press started
};

}  // namespace dvr::viewer
