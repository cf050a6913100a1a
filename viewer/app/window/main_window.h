// The viewer's main window: the camera tree, the video area and the command buttons, and the
// state that ties them together (sites, panes, live channels, control connections). Commands go
// through one CommandTable by id; until the operator has logged in every gated command asks for
// the login first. Features of their own (the main dialog, local playback, the remote players)
// register commands on Commands() and add widgets from their own rooms; each reaches the window
// only through the host it is given (a struct of what it may use), so none of them includes
// this file and the window owns them all.
//
// Threads: everything here runs on the user-interface thread. Recorder replies arrive through the
// ControlEventBridge (queued), pictures through the video area's pane slots (queued repaints).
// Closing stops and joins every live channel before the connections and the sound go.
#pragma once

#include <QWidget>
#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "viewer/app/control/command_table.h"
#include "viewer/app/control/placement.h"
#include "viewer/app/panes/pane_grid.h"
#include "viewer/app/panes/video_area.h"
#include "viewer/app/playback/file_dialogs.h"
#include "viewer/app/playback/remote_playback.h"
#include "viewer/app/settings/credential_store.h"
#include "viewer/app/settings/viewer_settings.h"
#include "viewer/app/sites/device_records.h"
#include "viewer/app/sites/recorder_replies.h"
#include "viewer/app/sites/site_book.h"
#include "viewer/app/sites/site_tree.h"
#include "viewer/app/window/live_channels.h"
#include "viewer/app/window/skin_painter.h"
#include "viewer/app/window/video_geometry.h"
#include "viewer/live/live_channel.h"
#include "viewer/live/live_display_state.h"
#include "viewer/protocol/connection_table.h"

class QHBoxLayout;
class QLabel;
class QTreeWidget;
class QTreeWidgetItem;

namespace dvr {
class SoundOutput;
class StillWriter;
}

namespace dvr::viewer {

class BitmapButton;
class CallQueue;
class ControlEventBridge;
struct ConnectRequest;
class LocalPlayback;
class MainDialog;
class PaneStillSource;
class RecorderMessages;
class SiteLogins;
struct StillHost;

struct MainWindowOptions {
  VideoAreaRect videoArea;
  int screenWidth = 1024;
  int screenHeight = 768;
  ControlOptions control;  // its client id comes from the settings' [NETWORK] clientid
  std::chrono::milliseconds reloginSettle{500};
  // A login the recorder has not answered after this long is reported as a failed connection.
  std::chrono::milliseconds loginTimeout{10000};
  // A default site whose recorder cannot be reached at start is tried again after this long, then
  // after twice as long each time (up to a minute).
  std::chrono::milliseconds defaultSiteRetry{5000};
  // How long a live channel waits for the recorder's stream head.
  std::chrono::milliseconds streamHeadTimeout{5000};
  // How long a live stream may bring no record before its pane shows the blank picture and the
  // channel reconnects.
  std::chrono::milliseconds streamSilenceTimeout{8000};
  // [SRC] and [IP%d] as the program read them at start; empty: read from the settings here.
  std::optional<StartupSettings> startup;
  SoundOutput* sound = nullptr;  // null: no sound
  LiveDecoderFactory decoders;   // empty: the viewer's decoders
  // How messages reach the user; empty: a non-blocking message box.
  std::function<void(const QString& title, const QString& text)> notify;
};

class MainWindow final : public QWidget {
  Q_OBJECT
 public:
  using Notifier = std::function<void(const QString& title, const QString& text)>;

  MainWindow(ViewerSettings& settings, MainWindowOptions options, QWidget* parent = nullptr);
  ~MainWindow() override;

  // Commands
  CommandTable& Commands() { return commands_; }
  // The login gate, then the command. False when the command was dropped or unknown.
  bool RunCommand(int id);
  bool OperatorLoggedIn() const { return operatorLoggedIn_; }
  // The Exit command itself, without the login gate (the program is asked to end from outside):
  // every live channel stopped, its recording finalised, then ExitRequested.
  void Exit();
  void SetOperatorLoggedIn(bool on) { operatorLoggedIn_ = on; }
  // Asks for the operator login; true when it succeeded. Tests replace the prompt.
  bool RequestOperatorLogin();
  void SetOperatorLoginPrompt(std::function<bool()> prompt) { loginPrompt_ = std::move(prompt); }
  // How messages reach the user (a non-blocking box by default). Tests record them instead.
  void SetNotifier(Notifier notify) { notify_ = std::move(notify); }
  void Notify(const QString& title, const QString& text) const;
  // The line under the video area that shows the live channels' latest report.
  QLabel* StatusLine() const { return statusLine_; }

  // Parts of the window other features build on.
  QTreeWidget* Tree() const { return tree_; }
  VideoArea* Video() const { return video_; }
  QHBoxLayout* ButtonRow() const { return buttonRow_; }
  // The window's own image button of a command (exit, minimise, connect, settings, enlarge, the
  // layouts and full screen); null for any other id.
  BitmapButton* CommandButton(int id) const;
  ViewerSettings& Settings() { return settings_; }
  SiteBook& Sites() { return book_; }
  const CredentialStore* Credentials() const { return credentials_ ? &*credentials_ : nullptr; }
  ConnectionTable& Connections() { return *connections_; }
  PaneGrid& Grid() { return grid_; }
  LiveDisplayState& DisplayState() { return display_; }
  DeviceRecordTable& DeviceRecords() { return devices_; }
  // What the recorders answered, as signals on this thread.
  RecorderReplies& Replies() { return *replies_; }
  // What every pane shows: recorder host, channel and control port.
  const std::array<PaneSource, kMaxPanes>& PaneSources() const { return paneSources_; }
  LiveChannel* LiveChannelAt(int pane) const;
  // The file player of a pane as the snapshot and print commands see it (null: none).
  PaneStillSource* StillSourceOf(int pane) const;
  LocalPlayback& LocalPlayers() { return *local_; }
  // The open, save and print dialogs (Qt's by default). Tests replace them.
  FileDialogs& Dialogs() { return dialogs_; }
  void SetFileDialogs(FileDialogs dialogs) { dialogs_ = std::move(dialogs); }
  // Where snapshot files and printouts are written (off this thread).
  StillWriter& StillWrites() { return *stillWriter_; }
  SoundOutput* Sound() const { return options_.sound; }
  const LiveDecoderFactory& Decoders() const { return options_.decoders; }
  const VideoAreaRect& VideoAreaGeometry() const { return options_.videoArea; }

  // Sites and the tree
  QTreeWidgetItem* AddSiteItem(const SiteRecord& site);
  QTreeWidgetItem* FindSiteItemById(uint32_t id) const;
  // Connects (off this thread) and logs in; `done` says whether the login went out.
  void ConnectSite(SiteRecord site, QTreeWidgetItem* item, LoginMode mode, std::function<void(bool sent)> done);
  // The Connect dialog's Connect: `done` gets an empty text when the login went out, else the
  // message (SiteLogins::ConnectFromDialog).
  void ConnectFromDialog(const ConnectRequest& request, std::function<void(const QString& error)> done = {});
  // Connects the [DEFAULT] site, when the book has it (not gated: the unattended display needs it);
  // false when there is none. When its recorder cannot be reached the user is told once and the
  // connect is tried again until it succeeds or the site is connected otherwise.
  bool ConnectDefaultSite();
  void BuildCameraTree(const ConnectionKey& key, const LoginContext& login, const LoginReply& reply);
  void AutoPlayCameras(QTreeWidgetItem* root, int cameras);
  // The site menu's "play all": the site's idle cameras start one by one, 100 ms apart, in tree
  // order, until one fails (no free pane, say). A site removed meanwhile ends the run.
  void PlayAllCameras(QTreeWidgetItem* site);
  bool SaveSite(const SiteRecord& site);
  // Asks first (`confirm` decides in tests); refuses a connected site.
  bool DeleteSite(QTreeWidgetItem* siteItem, std::function<bool(const QString&)> confirm = {});
  void SetDefaultSite(QTreeWidgetItem* siteItem);
  QTreeWidgetItem* CurrentItem() const;

  // The remote file players of the recording search (null only while a test replaces them).
  RemotePlaybackControl* RemotePlayback() const { return remotePlayback_.get(); }
  void SetRemotePlayback(std::unique_ptr<RemotePlaybackControl> p) { remotePlayback_ = std::move(p); }

  // Panes and live channels
  bool StartLiveCamera(QTreeWidgetItem* cameraItem, bool record);
  void StopLiveCamera(QTreeWidgetItem* cameraItem);
  void StopLiveChannel(int pane);
  void StopAllLiveChannels();
  int AllocatePane();
  // 4 to 36 panes; 1 applied, 0 unchanged.
  int SetLayout(int paneCount);
  // Enlarging asks a two-stream channel for its main stream, or keeps the sub stream when
  // `toMain` is false; going back always asks for the sub stream.
  void ToggleEnlarged(int pane, bool toMain = true);
  void EnterFullScreen();
  void LeaveFullScreen();
  bool IsFullScreen() const { return fullScreen_; }
  // "DIRECTDRAW" asks for OpenGL (the painter draws where the processor would rasterise it, and the
  // status line says which path draws), anything else for the painter. 0 when OpenGL could not
  // start (then the painter draws, the settings say GDI, and the user is told).
  int SetDisplayMode(const std::string& mode);

 signals:
  void ExitRequested();

 protected:
  void closeEvent(QCloseEvent*) override;
  void paintEvent(QPaintEvent*) override;
  // The search's time bar takes the row of the status line while it shows.
  void childEvent(QChildEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  static constexpr std::chrono::milliseconds kDefaultSiteRetryMost{60000};
  QTreeWidgetItem* DefaultSiteItem() const;
  void PlayNextCamera(const QString& siteText, int index);
  void OnChannelOpenFailed(int pane);
  void BuildWidgets();
  // The main dialog, local playback and the remote players, each with its host.
  void BuildFeatures();
  StillHost Stills();
  void ShowPressed(int id, bool pressed);
  void RegisterCommands();
  void LoadSiteTree();
  void OnTreeClicked(QTreeWidgetItem* item);
  void OnTreeDoubleClicked(QTreeWidgetItem* item);
  void OnTreeContextMenu(const QPoint& pos);
  void TakeFastPathFallback(const QString& why);
  void SwitchPaneStream(int pane, bool toMain);

  ViewerSettings& settings_;
  MainWindowOptions options_;
  SkinPainter skin_;
  std::optional<CredentialStore> credentials_;
  SiteBook book_;
  CommandTable commands_;
  DeviceRecordTable devices_;
  PaneGrid grid_;
  LiveDisplayState display_;
  std::array<PaneSource, kMaxPanes> paneSources_;
  bool operatorLoggedIn_ = false;
  bool fullScreen_ = false;
  bool layoutApplied_ = false;
  uint32_t nextSiteId_ = 1;
  // The default site's connect has come back: `sent` when its login went out.
  void DefaultSiteConnected(bool sent);
  std::chrono::milliseconds defaultSiteRetry_;  // the next wait before the default site is tried again
  std::function<bool()> loginPrompt_;
  Notifier notify_;
  FileDialogs dialogs_;

  QTreeWidget* tree_ = nullptr;
  VideoArea* video_ = nullptr;
  QHBoxLayout* buttonRow_ = nullptr;
  QLabel* statusLine_ = nullptr;
  QWidget* fullScreenWindow_ = nullptr;
  std::map<int, BitmapButton*> buttons_;  // children of this window
  CallQueue* calls_ = nullptr;             // child: reports of the live channels' threads
  RecorderReplies* replies_ = nullptr;     // child

  // Writes snapshot files and printouts; goes after every feature that hands it work, letting
  // what was handed over finish.
  std::unique_ptr<StillWriter> stillWriter_;
  // Declared last: destroyed first, while everything they call into still exists.
  std::unique_ptr<ControlEventBridge> bridge_;
  std::unique_ptr<ConnectionTable> connections_;
  std::unique_ptr<SiteLogins> logins_;  // goes before the connections it sends on
  std::unique_ptr<RecorderMessages> messages_;
  std::unique_ptr<LiveChannels> live_;
  // The commands, menus and PTZ panel; goes first, so no button of it outlives what it calls.
  std::unique_ptr<MainDialog> dialog_;
  // Local playback; goes before the dialog whose signal its play threads post to.
  std::unique_ptr<LocalPlayback> local_;
  // The remote file players draw into the video area and post to calls_: they go before both.
  std::unique_ptr<RemotePlaybackControl> remotePlayback_;
};

}  // namespace dvr::viewer
