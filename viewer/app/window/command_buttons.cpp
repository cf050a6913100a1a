/*
 * Builds the window's command buttons from one table. For each entry, the control's placement for
 * the screen size gives the button's size and position, both bitmaps are scaled to that size, and
 * a release by the user calls the caller's `run` with the command id. The result is keyed by id,
 * so a repeated id would overwrite the earlier map entry while both widgets stay children of the
 * window.
 */
#include "viewer/app/window/command_buttons.h"

#include "viewer/app/control/command_table.h"
#include "viewer/app/control/placement.h"
#include "viewer/app/settings/bitmap_button.h"
#include "viewer/app/settings/viewer_bitmaps.h"
#include "viewer/app/settings/viewer_strings.h"

namespace dvr::viewer {

std::map<int, BitmapButton*> MakeCommandButtons(QWidget* window, int W, int H, std::function<void(int id)> run) {
  struct ButtonDef {
    int id;
    int normal;
    int pressed;
    const char* name;
    const char* tip;  // null: no tooltip
  };
  // The normal and pressed bitmap ids differ per entry, and the full-screen button uses the same
  // bitmap for both looks.
  const ButtonDef defs[] = {
      // A layout button shows its selected image while its layout is in use.
      {kCmdLayout4, 272, 201, "layout4", nullptr},
      {kCmdLayout9, 273, 202, "layout9", nullptr},
      {kCmdLayout16, 274, 198, "layout16", nullptr},
      {kCmdLayout25, 275, 448, "layout25", nullptr},
      {kCmdLayout36, 276, 446, "layout36", nullptr},
      {kCmdFullScreen, 277, 277, "fullScreen", text::kTipFullScreen},
      {kCmdConnect, 264, 265, "connect", text::kTipConnect},
      {kCmdSettings, 395, 396, "settings", text::kTipSettings},
      {kCmdEnlarge, 248, 249, "enlarge", nullptr},
      {kCmdExit, 193, 194, "exit", text::kTipExit},
      {kCmdMinimise, 269, 270, "minimise", text::kTipMinimise},
  };
  std::map<int, BitmapButton*> buttons;
  for (const ButtonDef& b : defs) {
    // The optional placement is dereferenced unchecked, so every id in this table needs a
    // placement for any screen size passed in.
    const ControlPlacement at = *PlaceControl(b.id, W, H);
    const QSize size(at.width, at.height);
    auto* button = new BitmapButton(ViewerBitmap(b.normal, size), ViewerBitmap(b.pressed, size), window);
    button->setObjectName(b.name);
    if (b.tip) button->setToolTip(QString::fromUtf8(b.tip));
    button->setGeometry(at.x, at.y, at.width, at.height);
    // The id is copied to a plain int so the lambda captures a value, not the loop's table entry.
    const int id = b.id;
    QObject::connect(button, &BitmapButton::ReleasedByUser, window, [run, id] { run(id); });
    buttons[id] = button;
  }
  return buttons;
}

}  // namespace dvr::viewer
