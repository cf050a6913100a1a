// The main window's commands, routed by id through one table: buttons, menus and the tree's menus
// all end in Run(id). A command marked gated first needs the operator login. Groups of commands
// (layouts, PTZ, playback, ...) register themselves from their own files, so the window does not
// grow with every feature.
#pragma once

#include <functional>
#include <map>

namespace dvr::viewer {

// The ids the commands keep (button and menu ids of the main window).
enum CommandId : int {
  kCmdExit = 1021,
  kCmdMinimise = 1123,
  kCmdConnect = 1076,
  kCmdSettings = 1011,
  kCmdEnlarge = 32784,
  kCmdLayout4 = 1023,
  kCmdLayout9 = 1022,
  kCmdLayout16 = 1024,
  kCmdLayout25 = 1029,
  kCmdLayout36 = 1027,
  kCmdFullScreen = 1025,
  kCmdLeaveFullScreen = 32803,
  kCmdStreamPlay = 32798,
  kCmdStreamStop = 32799,
  kCmdStreamPlayRecord = 32800,
  kCmdSiteDelete = 32804,
  kCmdSitePlayAll = 32810,
  kCmdSiteDefault = 32814,
  kCmdSiteStopAll = 32808,
  kCmdSiteDisconnect = 32812,
  kCmdSiteRemoteFiles = 32801,
  kCmdSiteShowFiles = 32811,
  kCmdSound = 1026,
  kCmdPtzToggleC = 1093,
  kCmdSnapshot = 1068,
  kCmdPrint = 1149,
  kCmdOpenFile = 1044,
  kCmdCif = 1028,
  kCmdPlayPause = 1153,
  kCmdStop = 1152,
  kCmdFast = 1154,
  kCmdStep = 1155,
  // The pane menu (file players and live panes).
  kCmdPanePlay = 32790,
  kCmdPaneStop = 32792,
  kCmdPaneFast2 = 32794,
  kCmdPaneFast3 = 32795,
  kCmdPaneFast4 = 32796,
  kCmdPaneZoom = 32797,
  kCmdPaneSnapshot = 32809,
  kCmdPaneRecord = 32813,
  kCmdCameraOutputBase = 62815,  // + output, camera item menu
  kCmdPaneOutputBase = 62915,    // + output, live pane menu
  kCmdPresetBase = 65000,        // + preset
  kCmdPresetTour = 65432,
};

class CommandTable {
 public:
  // Replaces an earlier command of the same id.
  void Add(int id, std::function<void()> action, bool gated = true);
  bool Has(int id) const { return commands_.count(id) != 0; }
  bool IsGated(int id) const;
  // False when no command has this id.
  bool Run(int id) const;

 private:
  struct Command {
    std::function<void()> action;
    bool gated = true;
  };
  std::map<int, Command> commands_;
};

}  // namespace dvr::viewer
