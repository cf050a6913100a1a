// Shared set-up of the player's tests: a sink that keeps what the engine hands out, a sound
// output that keeps what is played, generated recordings, and dvrtool run on a recording.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "decoding/audio/audio_out_ring.h"
#include "platform/clock.h"
#include "player/dvr_player.h"
#include "player/player_sink.h"

namespace dvr::player_test {

using Frame = std::vector<std::uint8_t>;

class CollectingSink final : public PlayerSink {
 public:
  void Opened(const PlayerOpenResult& result) override;
  void Present(const PlayerPicture& picture) override;
  bool ReadyForPicture() override { return ready_.load(); }
  // Whether the sink takes pictures while playing (it always does at a pause, a step and the end).
  void SetReady(bool ready) { ready_ = ready; }
  void NoPicture(Refusal why) override;
  void Refused(Refusal why) override;
  void PlaybackEnded() override;
  void Damaged(const PlayerDamage& damage) override;
  void Clip(const ClipEvent& event) override;

  // Waits until more than `before` opens were reported and returns the last; a failed result
  // ("no open reported") after `timeout`.
  PlayerOpenResult WaitOpened(std::size_t before, std::chrono::milliseconds timeout = std::chrono::seconds(60));
  std::size_t opens() const;
  // The thread the last open was reported on.
  std::thread::id openThread() const;
  int noPictures() const;
  // What NoPicture, and Refused, said was refused each time they came.
  std::vector<Refusal> noPictureRefusals() const;
  std::vector<Refusal> refusals() const;
  // The clock's time (CountOnClock) when NoPicture came; -1 before.
  std::int64_t noPictureAt() const;
  // Keeps `clock`'s time at each picture, then moves it on by `workMs`: the cost of showing it.
  void CountOnClock(SettableClock* clock, int workMs);
  std::vector<std::int64_t> shownAt() const;
  // The size of each picture.
  std::vector<std::pair<int, int>> sizes() const;
  // Waits (real time) until the end of the file was posted; false after `timeout`.
  bool WaitEnded(std::chrono::milliseconds timeout = std::chrono::seconds(60));
  // Waits until at least n pictures arrived.
  bool WaitPictures(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(60));

  std::vector<Frame> frames() const;
  std::vector<std::uint32_t> times() const;       // record time of each picture
  std::vector<std::uint32_t> dateTimes() const;
  std::vector<ClipEvent> clipEvents() const;
  std::vector<PlayerDamage> damages() const;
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
  std::vector<ClipEvent> clips_;
  std::vector<PlayerDamage> damages_;
  std::vector<PlayerOpenResult> opens_;
  std::vector<std::pair<int, int>> sizes_;
  int noPictures_ = 0;
  std::vector<Refusal> noPictureRefusals_;
  std::vector<Refusal> refusals_;
  std::int64_t noPictureAt_ = -1;
  std::thread::id openThread_;
  SettableClock* clock_ = nullptr;
  int workMs_ = 0;
  std::vector<std::int64_t> shownAt_;
  int ended_ = 0;
  std::atomic<bool> ready_{true};
  std::size_t gateAt_ = 0;
  bool atGate_ = false;
};

// Plays from the stopped state and waits for the reader's open: what it found.
PlayerOpenResult Play(DvrPlayer& player, CollectingSink& sink);

// The YUY2 form of the fixtures' source picture `index` at a size: what a stream's decoded
// pictures come near.
Frame SourcePicture(int width, int height, int index);

// A sound device that plays nothing: either takes every buffer at once, or holds them (so the
// ring's queue fills) until released.
class TestPcm final : public PcmOutput {
 public:
  struct Shared {
    std::mutex mutex;
    std::condition_variable cv;
    bool hold = false;
    int played = 0;
    int peak = 0;  // the largest sample magnitude played since it was last cleared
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

// A recording for seeks: the same small MPEG-4 key picture at each of `times`, so the time of a
// picture shown tells the record it came from.
struct SeekFile {
  std::vector<std::uint32_t> times;
  std::uint32_t duration = 0;  // the head's
  bool zeroIndex = false;
  bool entryIntoHead = false;  // a first index entry pointing into the head
  int entryEvery = 1;          // an index entry for every n-th record
  bool dateTimes = false;      // record i has the date-time i + 1
};
// Writes it at `p`; an empty string on success.
std::string WriteSeekFile(const std::filesystem::path& p, const SeekFile& f,
                          std::vector<std::uint64_t>* offsets = nullptr);  // each record's offset
// count times from 0, `step` apart.
std::vector<std::uint32_t> Every(std::uint32_t step, int count);
// Ten MPEG-4 key pictures of 176 x 144, a second apart (record time 1000 x i, date-time i + 1), each
// indexed; the records named get the length field given (a damaged record). An empty string on
// success.
std::string WriteIndexedFile(const std::filesystem::path& p, const std::vector<std::pair<int, std::uint32_t>>& lengths = {});

// Makes one of dvrtool's fixture kinds at `path`; an empty string on success.
std::string MakeKind(const std::string& kind, const std::filesystem::path& path, int frames = 0);

}  // namespace dvr::player_test
