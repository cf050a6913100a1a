// Shared set-up of the player's tests: a sink that keeps what the engine hands out, a sound
// output that keeps what is played, generated recordings, and dvrtool run on a recording.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "decoding/audio/audio_out_ring.h"
#include "platform/clock.h"
#include "player/player_sink.h"

namespace dvr::player_test {

using Frame = std::vector<std::uint8_t>;

class CollectingSink final : public PlayerSink {
 public:
  void Present(const PlayerPicture& picture) override;
  void PlaybackEnded() override;
  void Clip(const ClipEvent& event) override;

  // Waits (real time) until the end of the file was posted; false after `timeout`.
  bool WaitEnded(std::chrono::milliseconds timeout = std::chrono::seconds(60));
  // Waits until at least n pictures arrived.
  bool WaitPictures(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(60));

  // Each picture is stamped with the clock's time from now on.
  void StampWith(Clock* clock);
  std::vector<std::int64_t> stamps() const;

  std::vector<Frame> frames() const;
  std::vector<std::uint32_t> times() const;       // record time of each picture
  std::vector<std::uint32_t> dateTimes() const;
  std::vector<ClipEvent> clipEvents() const;
  int ended() const;
  std::size_t pictureCount() const;

  // Present blocks once the n-th picture has been kept, until ReleaseGate (which may set the next
  // gate): the test acts while the reader thread stands at a known record.
  void SetGate(std::size_t n);
  bool WaitAtGate(std::chrono::milliseconds timeout = std::chrono::seconds(60));
  void ReleaseGate(std::size_t nextGate = 0);

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Frame> frames_;
  std::vector<std::uint32_t> times_;
  std::vector<std::uint32_t> dateTimes_;
  Clock* clock_ = nullptr;
  std::vector<std::int64_t> stamps_;
  std::vector<ClipEvent> clips_;
  int ended_ = 0;
  std::size_t gateAt_ = 0;
  bool atGate_ = false;
};

// A sound device that plays nothing: either takes every buffer at once, or holds them (so the
// ring's queue fills) until released.
class TestPcm final : public PcmOutput {
 public:
  struct Shared {
    std::mutex mutex;
    std::condition_variable cv;
    bool hold = false;
    int played = 0;
  };
  explicit TestPcm(std::shared_ptr<Shared> s) : s_(std::move(s)) {}
  bool Play(const int16_t* samples, std::size_t count) override;
  void SetPaused(bool) override {}
  void Drop() override {}

 private:
  std::shared_ptr<Shared> s_;
};

// Runs dvrtool with the arguments; its exit code (-1 when it did not exit).
int RunDvrtool(const std::string& args, std::string* out = nullptr);
// The frames `dvrtool decode` writes for a recording.
std::vector<Frame> DvrtoolFrames(const std::filesystem::path& recording, const std::filesystem::path& scratch,
                                 int width, int height);

// Makes one of dvrtool's fixture kinds at `path`; an empty string on success.
std::string MakeKind(const std::string& kind, const std::filesystem::path& path, int frames = 0);

}  // namespace dvr::player_test
