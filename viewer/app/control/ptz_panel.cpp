/*
 * Builds the twelve PTZ buttons as children of the parent widget and wires their signals to the
 * PtzController. Position and bitmaps come from PlacePtzButton and PtzButtonBitmaps for the screen
 * size. A movement button remembers the pane it was pressed for, so its release stops that same
 * pane's camera. A toggle flips on press and redraws from the controller's stored state.
 */
#include "viewer/app/control/ptz_panel.h"

#include "viewer/app/settings/viewer_bitmaps.h"
#include "viewer/app/settings/viewer_strings.h"

namespace dvr::viewer {

PtzPanel::PtzPanel(QWidget* parent, int W, int H, PtzController& controller, std::function<int()> selectedPane,
                   std::function<int()> lastClickedPane)
    : QObject(parent),
      controller_(controller),
      selectedPane_(std::move(selectedPane)),
      lastClickedPane_(std::move(lastClickedPane)) {
  // Both tables are indexed by the PtzButton value, so their order must follow the enum. The
  // toggles have no tooltip.
  static constexpr const char* kNames[kPtzButtonCount] = {"ptzUp",       "ptzDown",     "ptzLeft",     "ptzRight",
                                                          "ptzFocusNear", "ptzFocusFar", "ptzZoomTele", "ptzZoomWide",
                                                          "ptzIrisClose", "ptzIrisOpen", "ptzToggleA",  "ptzToggleB"};
  static constexpr const char* kTips[kPtzButtonCount] = {
      text::kTipPtzUp,     text::kTipPtzDown,   text::kTipPtzLeft,  text::kTipPtzRight, text::kTipFocusNear, text::kTipFocusFar,
      text::kTipZoomTele,  text::kTipZoomWide,  text::kTipIrisClose, text::kTipIrisOpen, nullptr,            nullptr};
  for (int i = 0; i < kPtzButtonCount; ++i) {
    const auto b = static_cast<PtzButton>(i);
    const ControlPlacement at = PlacePtzButton(b, W, H);
    const PtzBitmaps bmp = PtzButtonBitmaps(b, W);
    const QSize size(at.width, at.height);
    // Both looks are scaled to the placed size. The buttons belong to parent, not to this QObject.
    auto* button = new BitmapButton(ViewerBitmap(bmp.normal, size), ViewerBitmap(bmp.pressed, size), parent);
    button->setObjectName(kNames[i]);
    if (kTips[i]) button->setToolTip(QString::fromUtf8(kTips[i]));
    button->setGeometry(at.x, at.y, at.width, at.height);
    buttons_[static_cast<size_t>(i)] = button;
    if (IsPtzToggle(b)) {
      // A toggle acts on press only. It then shows released while the pane's state is 1 and
      // pressed while it is 0.
      connect(button, &BitmapButton::Pressed, this, [this, b, button] {
        const int statePane = lastClickedPane_();
        controller_.FlipToggle(b, statePane, selectedPane_());
        const bool on = b == PtzButton::ToggleA ? controller_.Toggles().A(statePane) : controller_.Toggles().B(statePane);
        button->SetReleased(on);
      });
    } else {
      connect(button, &BitmapButton::Pressed, this, [this, b, button] {
        button->SetReleased(false);
        const int pane = selectedPane_();
        // Stored so the release reaches the same pane even if the selection changed while the
        // button was held.
        pressedPane_[static_cast<size_t>(b)] = pane;
        controller_.Press(b, pane);
      });
      connect(button, &BitmapButton::ReleasedByUser, this, [this, b, button] {
        button->SetReleased(true);
        // Uses the stored pane rather than asking selectedPane_ again.
        controller_.Release(b, pressedPane_[static_cast<size_t>(b)]);
      });
    }
  }
}

// Redraws both toggles from the pane's stored state and sends nothing.
void PtzPanel::ShowTogglesFor(int pane) {
  Button(PtzButton::ToggleA)->SetReleased(controller_.Toggles().A(pane));
  Button(PtzButton::ToggleB)->SetReleased(controller_.Toggles().B(pane));
}

}  // namespace dvr::viewer
