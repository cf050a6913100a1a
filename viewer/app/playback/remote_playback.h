// What the time bar asks of the remote file players: one player per ticked camera of the search
// site, each in a pane of its own. The time bar only decides what plays when; opening the
// recorder's file port, the threads and the panes belong to the implementation.
//
// Threads: every call comes from the user-interface thread and returns without waiting on the
// network or on a join; a player's end of file reaches the window later as a queued call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace dvr::viewer {

class RemotePlaybackControl {
 public:
  virtual ~RemotePlaybackControl() = default;

  // Gives the camera (0-based) a pane and a player with its caption. False when no pane is free
  // (the user has been told) or the camera already has one that cannot be reused.
  virtual bool CreateRemotePlayer(int camera) = 0;
  // Plays `recorderPath` (the recorder-side file path) from `offsetSeconds` in the camera's pane;
  // `startSecond` is the second of day of the file's first picture. False when the camera has no
  // player or the recorder's file port cannot be reached.
  virtual bool PlayRemoteRecording(const std::string& recorderPath, uint32_t offsetSeconds,
                                   int camera, uint32_t startSecond) = 0;
  // Stops the camera's player (its threads end); the pane stays the camera's.
  virtual void StopRemotePlayerOfCamera(int camera) = 0;
  // Stops the camera's player and frees its pane.
  virtual void CloseRemotePlayer(int camera) = 0;
  // Second of day of the picture last shown by the first player that is not stopped; none when
  // every player is stopped.
  virtual std::optional<uint32_t> FirstActiveShownSecond() const = 0;
  // Whether the camera's player is playing (not stopped).
  virtual bool IsPlaying(int camera) const = 0;
  // The reduced-size (CIF) request mode is on.
  virtual bool CifMode() const = 0;
  // Switches the CIF mode (the CIF button's look follows); every playing player restarts at its
  // current picture in the new mode.
  virtual void SetCifMode(bool on) = 0;
  // Copies of remote playback into local recordings that are being written now.
  virtual int CopiesRunning() const = 0;
};

}  // namespace dvr::viewer
