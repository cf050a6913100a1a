// The main window's full command set beyond the window skeleton: the layout buttons with their
// refusals, enlarge and zoom, the pane context menus (outputs and presets of the pane's
// recorder, the preset tour), the PTZ panel and its toggle button, the sound button's audio menu,
// the site menu's stop-all and disconnect, the drag strip above the video area and the private
// messages as queued signals. It registers its commands on the window's CommandTable, so every
// one of them passes the operator-login gate there. It is the window's second half and reaches
// the window through MainDialogHost only: the window owns it, never the other way round.
//
// Threads: everything runs on the user-interface thread. Other threads reach it only through the
// queued signals below; nothing here blocks on a thread the window later joins.
#pragma once

#include <QObject>
#include <QPoint>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <string>

#include "viewer/app/control/audio_menu.h"
#include "viewer/app/control/menu_model.h"
#include "viewer/app/control/pane_menus.h"
#include "viewer/app/control/ptz_control.h"
#include "viewer/app/control/recorder_outputs.h"
#include "viewer/app/playback/recording_search.h"
#include "viewer/app/window/video_geometry.h"

class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace dvr::viewer {

class BitmapButton;
class DeviceRecordTable;
class LocalPlayback;
class PtzPanel;
class RemotePlayers;

// What the main dialog takes from the window.
struct MainDialogHost {
  QWidget* window = nullptr;  // parent of its buttons and menus; its drag strip moves it
  CommandTable* commands = nullptr;
  RecorderReplies* replies = nullptr;
  QTreeWidget* tree = nullptr;
  ConnectionTable* connections = nullptr;
  DeviceRecordTable* devices = nullptr;
  const ViewerSettings* settings = nullptr;
  PaneGrid* grid = nullptr;
  VideoArea* video = nullptr;
  LiveDisplayState* display = nullptr;
  // What every pane shows (recorder host, channel, control port).
  const std::array<PaneSource, kMaxPanes>* paneSources = nullptr;
  VideoAreaRect videoArea;
  // A command through the operator-login gate.
  std::function<void(int id)> runCommand;
  std::function<void(const QString& title, const QString& text)> notify;
  std::function<void(int paneCount)> setLayout;
  // Enlarges `pane` (its main stream when `toMain`), or goes back to the grid when one is enlarged.
  std::function<void(int pane, bool toMain)> toggleEnlarged;
  std::function<bool()> isFullScreen;
  std::function<void(const std::string& mode)> setDisplayMode;
  std::function<void(QTreeWidgetItem* camera)> stopLiveCamera;
  std::function<void(int pane)> stopLiveChannel;
  std::function<LocalPlayback&()> localPlayers;
  // The remote file players (the window's own, or a test's stand-in).
  std::function<RemotePlaybackControl*()> remotePlayback;
  // What the recording search it owns takes.
  RecordingSearchHost search;
};

class MainDialog final : public QObject {
  Q_OBJECT
 public:
  MainDialog(MainDialogHost host, int screenWidth, int screenHeight);
  ~MainDialog() override;

  int ContextPane() const { return contextPane_; }
  int LastClickedPane() const { return lastClickedPane_; }
  QPoint LastClickPoint() const { return lastClickPoint_; }
  AudioMenu& Audio() { return audio_; }
  RecorderOutputTable& Outputs() { return outputs_; }
  PresetBook& Presets() { return presets_; }
  PtzController& Ptz() { return *ptz_; }
  PtzPanel& Panel() { return *panel_; }
  BitmapButton* ToggleCButton() const { return toggleC_; }
  BitmapButton* SoundButton() const { return sound_; }
  BitmapButton* CifButton() const { return cif_; }
  int DragsStarted() const { return drags_; }
  RecordingSearch& Search() { return *search_; }

  // The pane menu for a right click on `pane` (nothing for a free pane); sets the context pane.
  MenuModel PaneMenuFor(int pane);
  // The camera tree's menu for a right click on `item` (a site or a camera).
  MenuModel TreeMenuFor(QTreeWidgetItem* item);
  void ShowTreeMenu(QTreeWidgetItem* item, QPoint globalPos);
  // How a popup menu is shown (at its top-left corner); tests replace it to read the menu and
  // choose an entry.
  using MenuPresenter = std::function<void(const MenuModel&, QPoint globalPos)>;
  void SetMenuPresenter(MenuPresenter presenter) { presenter_ = std::move(presenter); }

 signals:
  // The display path switch asked for by another thread ("DIRECTDRAW" or anything else).
  void DisplayModeRequested(const QString& mode);
  // A player of `pane` reached its end (players post it from their threads).
  void PlaybackEnded(int pane, int camera);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void RegisterCommands();
  void BuildButtons(int screenWidth, int screenHeight);
  void RunLayout(int perSide);
  void Enlarge(int pane, bool followStreamSetting);
  void StopContextPane();
  // The remote file players when they are the window's own (not a test's stand-in).
  RemotePlayers* RemotePlayersOfWindow() const;
  void StopAllCameras(QTreeWidgetItem* site);
  void Disconnect(QTreeWidgetItem* site);
  void OnPaneClicked(int pane);
  void OnPaneContextMenu(int pane, QPoint globalPos);
  void OnPlaybackEnded(int pane, int camera);
  // `above`: the menu's bottom edge at `globalPos` (the sound button's menu opens upwards).
  void ShowMenu(const MenuModel& menu, QPoint globalPos, bool above = false);
  void SyncAudioPanes();
  std::optional<PtzTarget> TargetOf(int pane) const;
  int SelectedPane() const;

  MainDialogHost host_;
  AudioMenu audio_;
  RecorderOutputTable outputs_;
  PresetBook presets_;
  PlayerPaneMenu playerMenu_;
  std::unique_ptr<PtzController> ptz_;
  RecordingSearch* search_ = nullptr;  // a QObject child of this
  PtzPanel* panel_ = nullptr;  // a QObject child of this
  BitmapButton* toggleC_ = nullptr;
  BitmapButton* sound_ = nullptr;
  BitmapButton* cif_ = nullptr;
  MenuPresenter presenter_;
  int contextPane_ = 0;
  int lastClickedPane_ = 0;
  QPoint lastClickPoint_{1, 1};
  int drags_ = 0;
};

}  // namespace dvr::viewer
