/*
 * Searches menu models by id and turns a model into a QMenu whose actions call back with their
 * ids.
 */
#include "viewer/app/control/menu_model.h"

#include <QMenu>

namespace dvr::viewer {
namespace {

template <typename Menu, typename Entry>
Entry* Find(Menu& menu, int id) {
  for (auto& e : menu) {
    // The text test keeps separators from matching. Id 0 can therefore only find an entry with
    // text, such as a sub-menu header. The search is depth-first, so the first match in order
    // wins.
    if (e.id == id && (e.id != 0 || !e.text.empty())) return &e;
    if (auto* inner = Find<Menu, Entry>(e.children, id)) return inner;
  }
  return nullptr;
}

}  // namespace

const MenuEntry* FindMenuEntry(const MenuModel& menu, int id) { return Find<const MenuModel, const MenuEntry>(menu, id); }
MenuEntry* FindMenuEntry(MenuModel& menu, int id) { return Find<MenuModel, MenuEntry>(menu, id); }

void FillQMenu(QMenu& menu, const MenuModel& model, const std::function<void(int)>& run) {
  for (const MenuEntry& e : model) {
    // An entry with children becomes a sub-menu, and its own enabled and checked flags are
    // ignored.
    if (!e.children.empty()) {
      QMenu* sub = menu.addMenu(QString::fromStdString(e.text));
      FillQMenu(*sub, e.children, run);
      continue;
    }
    if (e.id == 0 && e.text.empty()) {
      menu.addSeparator();
      continue;
    }
    QAction* a = menu.addAction(QString::fromStdString(e.text));
    a->setObjectName(QStringLiteral("menu%1").arg(e.id));
    a->setEnabled(e.enabled);
    a->setCheckable(e.checkable);
    a->setChecked(e.checked);
    // The id and `run` are captured by value, so an action does not depend on the model staying
    // alive. The menu is the connection's context, so the connection ends with it.
    const int id = e.id;
    // An empty `run` makes the action do nothing.
    QObject::connect(a, &QAction::triggered, &menu, [run, id] { if (run) run(id); });
  }
}

}  // namespace dvr::viewer
