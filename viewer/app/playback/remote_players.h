// The remote file players of the main window: one per camera ticked in the time bar, each in a
// pane of its own, playing the recordings of the search site from its file port (control port
// + 2). The time bar drives them through RemotePlaybackControl; the pane menu plays, pauses, stops
// and copies them ("录像"); the CIF button switches the size of what they ask for.
//
// Threads: every call comes from the user-interface thread and returns at once: a player's
// network reads, waits and joins run on its own threads, and a player that is closed is handed
// to the "remote-retirer" thread, which joins it; its pictures pass through a PaneSinkGate,
// closed with it, so nothing it still shows reaches the pane, which another player or camera may
// take at once. A player's end of stream comes back through the
// window's CallQueue with the playback's generation; an end that a newer playback, a stop or a
// close has overtaken is dropped, so the window hears exactly one end per stream end.
#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/retirer.h"
#include "viewer/app/panes/pane_grid.h"
#include "viewer/app/playback/pane_still_source.h"
#include "viewer/app/playback/remote_playback.h"
#include "viewer/live/live_decoders.h"
#include "viewer/live/live_display_state.h"
#include "viewer/live/pane_sink_gate.h"
#include "viewer/remoteplay/remote_file_player.h"

namespace dvr {
class SoundOutput;
}

namespace dvr::viewer {

class CallQueue;
class VideoArea;
class ViewerSettings;

// The bitmaps of the CIF button: CIF off, CIF on.
constexpr int kCifOffBitmap = 451;
constexpr int kCifOnBitmap = 450;

// What the remote players take from the window: the panes they play in and a voice to the user.
struct RemotePlayersHost {
  PaneGrid* grid = nullptr;
  VideoArea* video = nullptr;  // the pane sink, the selected pane, a freed pane's picture
  LiveDisplayState* display = nullptr;
  const ViewerSettings* settings = nullptr;  // [RECORD] DISK of the copies
  // A free pane (an enlarged pane shrinks first, a full layout grows); -1 when none is left.
  std::function<int()> allocatePane;
  std::function<void(const QString& title, const QString& text)> notify;
  // The CIF button shows the request mode.
  std::function<void(bool cifOn)> showCifMode;
};

class RemotePlayers final : public RemotePlaybackControl {
 public:
  struct Options {
    SoundOutput* sound = nullptr;
    LiveDecoderFactory decoders;  // empty: the viewer's decoders
    StreamConnector connect;      // empty: TCP
    // The end of a stream, on the user-interface thread (MainDialog's PlaybackEnded).
    std::function<void(int pane, int camera)> ended;
  };

  RemotePlayers(RemotePlayersHost host, CallQueue& calls, Options options);
  // Stops every player and joins them all (the program's exit).
  ~RemotePlayers() override;
  RemotePlayers(const RemotePlayers&) = delete;
  RemotePlayers& operator=(const RemotePlayers&) = delete;

  // The recorder the time bar searches: its host, control port and camera names (camera 0 first);
  // the players that exist keep the site they were made for.
  void SetSearchSite(const std::string& host, uint16_t controlPort, std::vector<std::string> cameraNames);

  // RemotePlaybackControl
  bool CreateRemotePlayer(int camera) override;
  bool PlayRemoteRecording(const std::string& recorderPath, uint32_t offsetSeconds, int camera,
                           uint32_t startSecond) override;
  void StopRemotePlayerOfCamera(int camera) override;
  void CloseRemotePlayer(int camera) override;
  std::optional<uint32_t> FirstActiveShownSecond() const override;
  bool IsPlaying(int camera) const override;
  bool CifMode() const override { return cif_; }
  void SetCifMode(bool on) override;
  int CopiesRunning() const override;

  // The pane's commands.
  RemoteFilePlayer* PlayerOfPane(int pane) const;
  // Playing: pause; paused: play on; stopped: play again from the picture last shown.
  void PlayPausePane(int pane);
  void StopPane(int pane);
  // "录像": starts or stops the copy of the pane's playback; a copy that cannot start is told.
  void ToggleRecording(int pane);
  // The pane's player as the snapshot and print commands see it; null for other panes.
  PaneStillSource* StillSourceOfPane(int pane);

 private:
  int PaneOfCamera(int camera) const;
  // Plays the player's recording again from the picture last shown (CIF switch, play after stop).
  void RestartAtShownPicture(RemoteFilePlayer& player);

  RemotePlayersHost host_;
  CallQueue& calls_;
  Options options_;
  std::string recorderHost_;
  uint16_t filePort_ = 0;
  std::vector<std::string> cameraNames_;
  bool cif_ = false;
  // Each player's way to its pane; goes after the player.
  std::array<std::unique_ptr<PaneSinkGate>, kMaxPanes> gates_;
  std::array<std::unique_ptr<RemoteFilePlayer>, kMaxPanes> players_;
  std::array<std::unique_ptr<PaneStillSource>, kMaxPanes> stills_;
  // Posted ends look here first: a call that outlives this object does nothing.
  std::shared_ptr<RemotePlayers*> self_;
  // Declared last: the closed players go before everything they were given.
  platform::Retirer retirer_{"remote-retirer"};
};

}  // namespace dvr::viewer
