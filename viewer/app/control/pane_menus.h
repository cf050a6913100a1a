// The main window's popup menus and the rules for their entries: the live pane's menu (stop,
// zoom, snapshot, the outputs of that pane's recorder, its presets and the preset tour), the
// player pane menu whose states follow the player, the camera-item and site-item menus of the
// tree and the full-screen menu. Each builder returns a MenuModel; the window shows it.
#pragma once

#include <array>
#include <string>

#include "viewer/app/control/command_table.h"
#include "viewer/app/control/menu_model.h"
#include "viewer/app/control/recorder_outputs.h"

namespace dvr::viewer {

constexpr int kMenuOutputIds = 17;  // output ids base .. base + 16
constexpr int kMenuPresetIds = 17;  // preset ids 65000 .. 65016

// How a file player of a pane stands, for its menu.
enum class PlayerState { Playing, Paused, Fast, Stopped, Stepping };

// The live pane's menu. `outputs` are those of the context pane's recorder (null: none known);
// an output is checked when this pane switched it on. `presets` are the names of the pane's
// channel; every non-empty one is an entry, and more than one adds the preset tour.
MenuModel LivePaneMenu(int contextPane, const RecorderOutputs* outputs,
                       const std::array<std::string, kPresetsPerChannel>& presets, bool snapshotAvailable);

// The pane menu of file players. It is one menu whose states persist: stopping or stepping a
// player leaves the entries as they were, so the object keeps them between uses.
class PlayerPaneMenu {
 public:
  PlayerPaneMenu();
  // A remote file player: no fast play; "录像" enabled and checked while it records.
  const MenuModel& ForRemote(PlayerState state, bool recording);
  // A local file player: fast play enabled, "录像" greyed and unchecked.
  const MenuModel& ForLocal(PlayerState state);
  const MenuModel& Model() const { return model_; }

 private:
  void Set(int id, bool enabled);
  MenuModel model_;
};

// The camera item's menu: play and play-with-recording while idle, stop while it plays, then the
// outputs of the camera's recorder.
MenuModel CameraItemMenu(bool playing, const RecorderOutputs* outputs, int contextPane);
// The site item's menu. Entries of features the viewer does not have yet are present and greyed.
MenuModel SiteItemMenu(bool connected, bool isDefault, bool showFilesChecked, bool recordingSearchAvailable);
MenuModel FullScreenMenu();

}  // namespace dvr::viewer
