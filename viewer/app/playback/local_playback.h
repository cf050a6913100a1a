// Local playback in the main window: the open button (1044) puts a recording file into a pane,
// the transport strip and the pane menu's "播放", "停止" and "快进" drive the pane's
// LocalFilePlayer, timer 1 shows its play time and position, and the end of a file frees the pane.
// The snapshot and print commands ("拍照", 1068, 1149) are registered here too and act on any pane
// (still_commands.h).
//
// Threads: the user-interface thread. A player opens its file on its play thread, which reaches
// the window only through posted calls: the host's `playbackEnded` (the main dialog's queued
// PlaybackEnded signal) and a failed open (queued to OnOpenFailed). A stopped player's pane is
// freed at once: the player's pictures pass through the pane's PaneSinkGate, closed then, and the
// player is handed to the "local-retirer" thread, which joins its play thread (ending within one
// pacing slice or one decode).
#pragma once

#include <QObject>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/retirer.h"
#include "viewer/app/control/pane_menus.h"
#include "viewer/app/panes/pane_grid.h"
#include "viewer/app/playback/file_dialogs.h"
#include "viewer/app/playback/pane_still_source.h"
#include "viewer/app/playback/still_commands.h"
#include "viewer/live/live_decoders.h"
#include "viewer/live/live_display_state.h"
#include "viewer/live/pane_sink_gate.h"
#include "viewer/localplay/local_file_player.h"

class QTimer;
class QWidget;

namespace dvr {
class SoundOutput;
}

namespace dvr::viewer {

class CallQueue;
class CommandTable;
class TransportStrip;
class VideoArea;

// What local playback takes from the window.
struct LocalPlaybackHost {
  QWidget* window = nullptr;  // the strip's buttons and the open dialog's parent
  CommandTable* commands = nullptr;
  PaneGrid* grid = nullptr;
  VideoArea* video = nullptr;  // the pane sink, the selected pane, a freed pane's picture
  LiveDisplayState* display = nullptr;
  SoundOutput* sound = nullptr;  // null: no sound
  LiveDecoderFactory decoders;
  const FileDialogs* dialogs = nullptr;
  // The command of a strip button, through the operator-login gate.
  std::function<void(int id)> runCommand;
  // A free pane (an enlarged pane shrinks first, a full layout grows); -1 when none is left.
  std::function<int()> allocatePane;
  // Back to the grid from an enlarged pane.
  std::function<void()> leaveEnlarged;
  std::function<bool()> isFullScreen;
  std::function<void(const QString& title, const QString& text)> notify;
  // The pane the pane menu was opened on.
  std::function<int()> contextPane;
  // Any thread: a player reached the end of its file; the window hears it later, queued, and
  // calls OnPlaybackEnded.
  std::function<void(int pane)> playbackEnded;
  // The snapshot and print commands registered here.
  StillHost stills;
};

// A pane's local player as the snapshot and print commands see it.
class LocalPane final : public PaneStillSource {
 public:
  // The player's pictures reach `sink` through the pane's gate.
  LocalPane(LocalPlayerSetup setup, PaneSink& sink);
  LocalFilePlayer& Player() { return player_; }
  // The pane is the window's again: nothing the player still shows reaches it.
  void ClosePane() { gate_.Close(); }
  bool PauseForStill() override;
  void ResumeAfterStill() override;
  bool CopyCurrentPicture(StillPicture& out) const override;

 private:
  PaneSinkGate gate_;  // goes after the player
  LocalFilePlayer player_;
};

class LocalPlayback final : public QObject {
  Q_OBJECT
 public:
  LocalPlayback(LocalPlaybackHost host, int screenWidth, int screenHeight);
  ~LocalPlayback() override;

  // Command 1044: a file into the selected pane (a free one when it is taken).
  void OpenLocalFile();
  // Play or pause; from the stopped state the player opens the file (a failure comes back through
  // OnOpenFailed). False without a player in the pane.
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
  // A player's end of file, queued to this thread: a pane whose player is still stopped is freed.
  void OnPlaybackEnded(int pane);
  // A player's file did not open, queued to this thread: told ("err"), and the pane is freed unless
  // another player took it meanwhile.
  void OnOpenFailed(int pane, std::uint64_t generation, const QString& error);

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
  void OnTrackbar(bool thumbTrack, int position);
  void Flash(int commandId, int pressed, int normal);
  int SelectedPane() const;

  LocalPlaybackHost host_;
  TransportStrip* strip_ = nullptr;  // a QObject child of the window
  QTimer* timer_ = nullptr;          // timer 1
  CallQueue* calls_ = nullptr;       // child: the players' failed opens, handed to the window's thread
  std::array<std::unique_ptr<LocalPane>, kMaxPanes> panes_;
  std::array<std::uint64_t, kMaxPanes> generations_{};  // of each pane's player, bumped by every open
  int menuFastFactor_ = 0;  // 0: none chosen from the menu yet
  // Declared last: the stopped players post here, so they go first.
  platform::Retirer retirer_{"local-retirer"};
};

}  // namespace dvr::viewer
