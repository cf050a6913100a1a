/*
 * Builds the menu models for live panes, player panes, camera and site tree items, and full
 * screen. PlayerPaneMenu keeps a single model_ that ForRemote and ForLocal change in place and
 * return by reference. Any entry a call does not set therefore keeps its state from the previous
 * call. StatesFor turns a player state into enabled flags for play, stop and zoom.
 */
#include "viewer/app/control/pane_menus.h"

#include <algorithm>

#include "viewer/app/settings/viewer_strings.h"

namespace dvr::viewer {
namespace {

// At most kMaxOutputs entries are added. `states` is indexed alongside `names`, so it needs at
// least as many elements. An output is checked when its state equals the pane number counted from
// 1. Example: contextPane 2 checks an output whose state is 3.
void AddOutputs(MenuModel& menu, int base, const RecorderOutputs* outputs, int contextPane) {
  if (!outputs) return;
  const size_t count = std::min<size_t>(outputs->names.size(), kMaxOutputs);
  for (size_t o = 0; o < count; ++o)
    menu.push_back(MenuCheckItem(base + static_cast<int>(o), outputs->names[o],
                                 outputs->states[o] == static_cast<uint32_t>(contextPane + 1)));
}

}  // namespace

MenuModel LivePaneMenu(int contextPane, const RecorderOutputs* outputs,
                       const std::array<std::string, kPresetsPerChannel>& presets, bool snapshotAvailable) {
  // The separator is always added, even when no outputs or presets follow.
  MenuModel menu{MenuItem(kCmdPaneStop, text::kMenuStop), MenuItem(kCmdPaneZoom, text::kMenuZoom),
                 MenuItem(kCmdPaneSnapshot, text::kMenuSnapshot, snapshotAvailable), MenuSeparator()};
  AddOutputs(menu, kCmdPaneOutputBase, outputs, contextPane);
  int presetItems = 0;
  // Each preset id keeps its slot index, so empty slots leave gaps. Example: named slots 0 and 3
  // give ids 65000 and 65003.
  for (size_t i = 0; i < presets.size(); ++i) {
    if (presets[i].empty()) continue;
    menu.push_back(MenuItem(kCmdPresetBase + static_cast<int>(i), presets[i]));
    ++presetItems;
  }
  // The tour entry appears only when at least two presets have names.
  if (presetItems > 1) menu.push_back(MenuItem(kCmdPresetTour, text::kMenuPresetTour));
  return menu;
}

PlayerPaneMenu::PlayerPaneMenu() {
  // The fast entry has id 0 with text, which makes it a sub-menu that FindMenuEntry can still
  // search into.
  model_ = {MenuItem(kCmdPanePlay, text::kMenuPlay),
            MenuItem(kCmdPaneStop, text::kMenuStop),
            MenuEntry{0, text::kMenuFast, true, false, false,
                      {MenuItem(kCmdPaneFast2, "2X"), MenuItem(kCmdPaneFast3, "3X"), MenuItem(kCmdPaneFast4, "4X")}},
            MenuItem(kCmdPaneZoom, text::kMenuZoom),
            MenuItem(kCmdPaneSnapshot, text::kMenuSnapshot),
            MenuCheckItem(kCmdPaneRecord, text::kMenuRecord, false)};
}

void PlayerPaneMenu::Set(int id, bool enabled) {
  // Ids that are not in the model are silently ignored.
  if (MenuEntry* e = FindMenuEntry(model_, id)) e->enabled = enabled;
}

namespace {
// play, stop, zoom by the player's state; nullopt-like "keep" for stopped and stepping.
struct PlayStates {
  bool keep;
  bool play, stop, zoom;
};
// Playing enables stop and zoom. Paused enables play and stop. Fast enables all three.
PlayStates StatesFor(PlayerState s) {
  switch (s) {
    case PlayerState::Playing: return {false, false, true, true};
    case PlayerState::Paused: return {false, true, true, false};
    case PlayerState::Fast: return {false, true, true, true};
    case PlayerState::Stopped:
    case PlayerState::Stepping: break;
  }
  // Stopped, Stepping and any value outside the enum set keep, which leaves the earlier flags in
  // place.
  return {true, false, false, false};
}
}  // namespace

const MenuModel& PlayerPaneMenu::ForRemote(PlayerState state, bool recording) {
  // A remote player always disables the speed entries and always enables record, with the check
  // mark following `recording`.
  for (int id : {kCmdPaneFast2, kCmdPaneFast3, kCmdPaneFast4}) Set(id, false);
  if (MenuEntry* r = FindMenuEntry(model_, kCmdPaneRecord)) {
    r->enabled = true;
    r->checked = recording;
  }
  // A remote player is never fast; only playing and paused change the entries.
  if (state == PlayerState::Playing || state == PlayerState::Paused) {
    // For Stopped, Stepping and Fast, the play, stop and zoom flags stay as the last call left
    // them.
    const PlayStates p = StatesFor(state);
    Set(kCmdPanePlay, p.play);
    Set(kCmdPaneStop, p.stop);
    Set(kCmdPaneZoom, p.zoom);
  }
  return model_;
}

const MenuModel& PlayerPaneMenu::ForLocal(PlayerState state) {
  // A local file player enables the speed entries, and disables and unchecks record.
  for (int id : {kCmdPaneFast2, kCmdPaneFast3, kCmdPaneFast4}) Set(id, true);
  if (MenuEntry* r = FindMenuEntry(model_, kCmdPaneRecord)) {
    r->enabled = false;
    r->checked = false;
  }
  const PlayStates p = StatesFor(state);
  // Stopped and Stepping skip this step, so the earlier play, stop and zoom flags remain.
  if (!p.keep) {
    Set(kCmdPanePlay, p.play);
    Set(kCmdPaneStop, p.stop);
    Set(kCmdPaneZoom, p.zoom);
  }
  return model_;
}

MenuModel CameraItemMenu(bool playing, const RecorderOutputs* outputs, int contextPane) {
  // Play and play-record are enabled only while the stream is stopped, and stop only while it
  // plays.
  MenuModel menu{MenuItem(kCmdStreamPlay, text::kMenuPlay, !playing), MenuItem(kCmdStreamStop, text::kMenuStop, playing),
                 MenuItem(kCmdStreamPlayRecord, text::kMenuPlayRecord, !playing)};
  // The separator is added only when there are output entries to follow it. AddOutputs adds
  // nothing for a null pointer.
  if (outputs && !outputs->names.empty()) menu.push_back(MenuSeparator());
  AddOutputs(menu, kCmdCameraOutputBase, outputs, contextPane);
  return menu;
}

MenuModel SiteItemMenu(bool connected, bool isDefault, bool showFilesChecked, bool recordingSearchAvailable) {
  // Play-all needs a connection. Remote files and show files need recording search. Delete,
  // stop-all and disconnect are always enabled.
  return {MenuItem(kCmdSiteDelete, text::kMenuDelete),
          MenuItem(kCmdSitePlayAll, text::kMenuPlayAll, connected),
          MenuItem(kCmdSiteStopAll, text::kMenuStopAll),
          MenuItem(kCmdSiteDisconnect, text::kMenuDisconnect),
          MenuCheckItem(kCmdSiteDefault, text::kMenuDefaultSite, isDefault),
          MenuItem(kCmdSiteRemoteFiles, text::kMenuRemoteFiles, recordingSearchAvailable),
          MenuCheckItem(kCmdSiteShowFiles, text::kMenuShowFiles, showFilesChecked, recordingSearchAvailable)};
}

// 1021 is the same value as kCmdExit, so this entry runs the exit command.
MenuModel FullScreenMenu() { return {MenuItem(kCmdLeaveFullScreen, text::kMenuFullScreen), MenuItem(1021, text::kMenuExit)}; }

}  // namespace dvr::viewer
