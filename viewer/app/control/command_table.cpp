/*
 * Keeps one action and gated flag per id in a map. Unknown ids count as gated, and Run returns
 * false for an unknown id or an empty action.
 */
#include "viewer/app/control/command_table.h"

namespace dvr::viewer {

void CommandTable::Add(int id, std::function<void()> action, bool gated) {
  commands_[id] = Command{std::move(action), gated};
}

bool CommandTable::IsGated(int id) const {
  auto it = commands_.find(id);
  return it == commands_.end() || it->second.gated;
}

bool CommandTable::Run(int id) const {
  auto it = commands_.find(id);
  if (it == commands_.end() || !it->second.action) return false;
  it->second.action();
  return true;
}

}  // namespace dvr::viewer
