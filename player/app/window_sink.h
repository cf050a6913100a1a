// Where a DvrPlayer's pictures and events reach Rewindor's window. It runs on the player's reader
// thread and never waits on the window: the picture is copied into LatestPicture under its lock
// (pictures of a replaced player's serial are refused there) and the window is woken by one queued
// repaint; every event is a queued signal carrying the player's serial, so the window ignores a
// replaced player's late events.
#pragma once

#include <QtGlobal>

#include "player/app/latest_picture.h"
#include "player/player_sink.h"

namespace dvr::player {

class PlayerWindow;

class WindowSink final : public PlayerSink {
 public:
  WindowSink(PlayerWindow* window, LatestPicture& latest, quint64 serial)
      : window_(window), latest_(latest), serial_(serial) {}

  void Opened(const PlayerOpenResult& result) override;
  void Present(const PlayerPicture& picture) override;
  void NoPicture() override;
  void PlaybackEnded() override;
  void Clip(const ClipEvent& event) override;

 private:
  PlayerWindow* window_;
  LatestPicture& latest_;
  quint64 serial_;
};

}  // namespace dvr::player
