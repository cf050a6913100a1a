// A popup menu as plain data: ids, texts, enabled and checked states, sub-menus. The rules that
// decide a menu's entries and states build one of these, tests read it, and one function turns it
// into a QMenu whose entries run their commands by id.
#pragma once

#include <functional>
#include <string>
#include <vector>

class QMenu;
class QWidget;

namespace dvr::viewer {

struct MenuEntry {
  int id = 0;  // 0 with an empty text: a separator; 0 with children: a sub-menu
  std::string text;
  bool enabled = true;
  bool checkable = false;
  bool checked = false;
  std::vector<MenuEntry> children;
};

using MenuModel = std::vector<MenuEntry>;

inline MenuEntry MenuItem(int id, std::string text, bool enabled = true) {
  return MenuEntry{id, std::move(text), enabled, false, false, {}};
}
inline MenuEntry MenuCheckItem(int id, std::string text, bool checked, bool enabled = true) {
  return MenuEntry{id, std::move(text), enabled, true, checked, {}};
}
inline MenuEntry MenuSeparator() { return MenuEntry{}; }

// The entry with this id, searching sub-menus; null when there is none.
const MenuEntry* FindMenuEntry(const MenuModel& menu, int id);
MenuEntry* FindMenuEntry(MenuModel& menu, int id);

// Fills `menu` (object names "menu<id>") with actions that call `run(id)` when chosen.
void FillQMenu(QMenu& menu, const MenuModel& model, const std::function<void(int)>& run);

}  // namespace dvr::viewer
