// Local playback in the main window: the open button (1044) puts a recording file into a pane,
// the transport strip and the pane menu's "播放", "停止" and "快进" drive the pane's
// LocalFilePlayer, timer 1 shows its play time and position, and the end of a file frees the pane.
// The snapshot and print commands ("拍照", 1068, 1149) are registered here too and act on any pane
// (still_commands.h).
//
// Threads: the user-interface thread. A player's play thread reaches the window only through the
// main dialog's queued PlaybackEnded signal. Stopping a player joins its play thread, which never
// waits on this thread, so the join returns within one pacing slice or one decode.
#pragma once

#include <QObject>
#include <array>
#include <memory>

#include "viewer/app/panes/pane_grid.h"
#include "viewer/app/control/pane_menus.h"
#include "viewer/app/playback/pane_still_source.h"
#include "viewer/localplay/local_file_player.h"

class QTimer;

namespace dvr::viewer {

class MainDialog;
class MainWindow;
class TransportStrip;

// A pane's local player as the snapshot and print commands see it.
class LocalPane final : public PaneStillSource {
 public:
  explicit LocalPane(LocalPlayerSetup setup) : player_(std::move(setup)) {}
  LocalFilePlayer& Player() { return player_; }
  bool PauseForStill() override;
  void ResumeAfterStill() override;
  bool CopyCurrentPicture(StillPicture& out) const override;

 private:
  LocalFilePlayer player_;
};

class LocalPlayback final : public QObject {
  Q_OBJECT
 public:
  LocalPlayback(MainWindow& window, MainDialog& dialog, int screenWidth, int screenHeight);
  ~LocalPlayback() override;

  // Command 1044: a file into the selected pane (a free one when it is taken).
  void OpenLocalFile();
  // Play or pause; from the stopped state the file opens. False when it did not open.
  bool TogglePlayPause(int pane);
  void StartFastPlay(int pane, int factor, bool fromMenu);
  void SingleStep(int pane);
  // Stops the player, frees its pane and refreshes the strip.
  void StopLocalPlayer(int pane);
  void StopAll();
  // Timer 1: the selected pane's play time and trackbar position.
  void ShowPlayTime();
  // The strip for the selected pane.
  void RefreshTransport();

  LocalPane* PaneAt(int pane) const;
  LocalFilePlayer* PlayerAt(int pane) const;
  // The pane menu's state for a local pane.
  PlayerState MenuState(int pane) const;
  // The radio check of the menu's fast entries: on the factor last chosen from the menu.
  void MarkFastFactor(MenuModel& menu) const;
  TransportStrip& Strip() { return *strip_; }
  QTimer* PlayTimer() const { return timer_; }

 private:
  void RegisterCommands();
  void OnPlaybackEnded(int pane);
  void OnTrackbar(bool thumbTrack, int position);
  void Flash(int commandId, int pressed, int normal);
  int SelectedPane() const;

  MainWindow& window_;
  MainDialog& dialog_;
  TransportStrip* strip_ = nullptr;  // a QObject child of the window
  QTimer* timer_ = nullptr;          // timer 1
  std::array<std::unique_ptr<LocalPane>, kMaxPanes> panes_;
  int menuFastFactor_ = 0;  // 0: none chosen from the menu yet
};

}  // namespace dvr::viewer
