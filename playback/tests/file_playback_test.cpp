// The file engine under each program's choices: a damaged record skipped or ending the file, a
// record without a picture of its own shown again or not, the picture hook on new pictures only,
// sessions that end with exactly one last word, the sound's pacing only while it plays, and real
// time whatever showing a picture costs at either program's bounds.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "decoding/audio/audio_out_ring.h"
#include "decoding/audio/sound_output.h"
#include "platform/clock.h"
#include "platform/temp_dir.h"
#include "playback/file_playback.h"
#include "tools/fixtures/recording_fixtures.h"

namespace dvr {
namespace {

namespace fs = std::filesystem;

// Gives a picture for every `every`-th record (the first included), painted with its count; with
// no frame it keeps it for WritePicture.
class EveryNthDecoder final : public VideoDecoder {
 public:
  EveryNthDecoder(int width, int height, int every) : width_(width), height_(height), every_(every) {}
  DecodeResult Decode(std::span<const std::uint8_t>, std::uint8_t* out) override {
    if (count_++ % every_ != 0) return {};
    held_ = static_cast<std::uint8_t>(count_);
    return out ? WritePicture(out) : DecodeResult{true, width_, height_};
  }
  DecodeResult WritePicture(std::uint8_t* out) override {
    if (held_ == 0) return {};
    std::memset(out, held_, std::size_t(width_) * height_ * 2);
    return {true, width_, height_};
  }

 private:
  int width_, height_, every_;
  int count_ = 0;
  std::uint8_t held_ = 0;
};

struct Shown {
  std::uint32_t time;
  std::int64_t at;     // the clock when it was handed over
  std::uint8_t first;  // its first byte
};

class RecordingSink final : public PlaybackSink {
 public:
  explicit RecordingSink(Clock& clock) : clock_(clock) {}
  void Opened(const PlayerOpenResult& r) override { Add([&] { opened_.push_back(r); }); }
  void Present(const PlayerPicture& p) override {
    Add([&] { shown_.push_back({p.time, clock_.NowMs(), p.yuy2[0]}); });
    if (onPicture) onPicture(shown_.size());
    if (workMs > 0) clock_.SleepMs(workMs);  // what showing it costs
  }
  void Damaged(const PlayerDamage& d) override { Add([&] { damages_.push_back(d); }); }
  void PlaybackEnded() override { Add([&] { ++ended_; }); }
  void Stopped() override { Add([&] { ++stopped_; }); }
  // Waits until the session's last word (ended or stopped) number n.
  bool WaitLastWords(int n) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(60), [&] { return ended_ + stopped_ >= n; });
  }
  // Runs `f` (which may assert) with what the reader has reported.
  template <class F>
  void Read(F f) {
    std::lock_guard lock(mutex_);
    f();
  }
  std::function<void(std::size_t count)> onPicture;  // the reader's, after each picture
  int workMs = 0;
  std::vector<Shown> shown_;
  std::vector<PlayerOpenResult> opened_;
  std::vector<PlayerDamage> damages_;
  int ended_ = 0;
  int stopped_ = 0;

 private:
  template <class F>
  void Add(F f) {
    {
      std::lock_guard lock(mutex_);
      f();
    }
    cv_.notify_all();
  }
  Clock& clock_;
  std::mutex mutex_;
  std::condition_variable cv_;
};

// Twelve records 40 ms apart, key pictures (and index entries) at 0 and 240 ms.
fs::path WriteFile(const fs::path& path, int frames = 12, int audioEvery = 0) {
  fixtures::RecordingPlan plan;
  plan.frames = frames;
  plan.audioEvery = audioEvery;
  const fixtures::FixtureRecording rec = fixtures::BuildRecording(plan);
  EXPECT_TRUE(rec.ok()) << rec.error;
  EXPECT_EQ(fixtures::WriteRecordingFile(path, rec), DvrError::None);
  return path;
}

FilePlaybackPolicy PolicyEvery(int every) {
  FilePlaybackPolicy p;
  p.openDecoder = [every](const FileVideoStream& s, std::string*) {
    return std::make_unique<EveryNthDecoder>(s.width, s.height, every);
  };
  return p;
}

class FilePlaybackTest : public ::testing::Test {
 protected:
  platform::TempDir dir_{"file-playback"};
  SettableClock clock_;
  RecordingSink sink_{clock_};
};

// A record that claims more bytes than the file has: Rewindor's choice goes on from the next index
// entry and says where; the viewer's ends the file there.
TEST_F(FilePlaybackTest, ADamagedRecordIsSkippedOrEndsTheFileByThePolicy) {
  const fs::path p = WriteFile(dir_ / "damaged.dvr");
  ASSERT_TRUE(fixtures::ApplyDamage(p, fixtures::Damage::AbsurdLength));  // the second record
  for (const bool goOn : {true, false}) {
    SCOPED_TRACE(goOn ? "goes on" : "ends");
    RecordingSink sink(clock_);
    FilePlaybackPolicy policy = PolicyEvery(1);
    policy.goOnPastDamage = goOn;
    FilePlayback engine({p, &sink, nullptr, &clock_, policy});
    engine.Play();
    ASSERT_TRUE(sink.WaitLastWords(1));
    sink.Read([&] {
      EXPECT_EQ(sink.ended_, 1);
      std::vector<std::uint32_t> times;
      for (const Shown& s : sink.shown_) times.push_back(s.time);
      const std::vector<std::uint32_t> expected =
          goOn ? std::vector<std::uint32_t>{0, 240, 280, 320, 360, 400, 440} : std::vector<std::uint32_t>{0};
      EXPECT_EQ(times, expected);
      std::vector<std::uint32_t> resumed;
      for (const PlayerDamage& d : sink.damages_) resumed.push_back(d.resumeMs);
      EXPECT_EQ(resumed, goOn ? std::vector<std::uint32_t>{240} : std::vector<std::uint32_t>{});
    });
  }
}

// A decoder that gives a picture every other record: Rewindor shows the latest again with each
// record's time, the viewer only new ones; the hook has marked every picture the sink sees, and
// the copy for a still.
TEST_F(FilePlaybackTest, RecordsWithoutAPictureShowTheLatestAgainByThePolicyAndTheHookMarksEach) {
  const fs::path p = WriteFile(dir_ / "every-other.dvr");
  for (const bool again : {true, false}) {
    SCOPED_TRACE(again ? "shown again" : "new only");
    RecordingSink sink(clock_);
    FilePlaybackPolicy policy = PolicyEvery(2);
    policy.showLatestAgain = again;
    policy.pictureHook = [](std::uint8_t* yuy2, int, int, std::uint32_t) { yuy2[0] = 0xEE; };
    FilePlayback engine({p, &sink, nullptr, &clock_, policy});
    engine.Play();
    ASSERT_TRUE(sink.WaitLastWords(1));
    sink.Read([&] {
      EXPECT_EQ(sink.shown_.size(), again ? 12u : 6u);
      for (std::size_t i = 0; i < sink.shown_.size(); ++i) {
        EXPECT_EQ(sink.shown_[i].time, 40u * (again ? i : 2 * i));
        EXPECT_EQ(sink.shown_[i].first, 0xEE);
      }
    });
    std::vector<std::uint8_t> copy;
    int w = 0, h = 0;
    ASSERT_TRUE(engine.CopyCurrentPicture(copy, w, h));
    EXPECT_EQ(copy.size(), std::size_t(w) * h * 2);
    EXPECT_EQ(copy[0], 0xEE);
    EXPECT_EQ(copy[1], 11);  // the eleventh record's picture, the last new one
  }
}

// A stop during a pacing wait ends the session within a slice, and it says Stopped, not the end of
// the file; a play after it opens the file again from its start and plays to its end.
TEST_F(FilePlaybackTest, EachSessionEndsWithOneLastWord) {
  const fs::path p = WriteFile(dir_ / "sessions.dvr");
  HoldingClock clock;
  RecordingSink sink(clock);
  FilePlayback engine({p, &sink, nullptr, &clock, PolicyEvery(1)});
  clock.HoldNextSleep();
  engine.Play();
  ASSERT_TRUE(clock.WaitHeld());  // waiting before the second picture
  EXPECT_TRUE(engine.sessionRunning());
  engine.RequestStop();
  clock.Release();
  ASSERT_TRUE(sink.WaitLastWords(1));
  engine.Play();
  ASSERT_TRUE(sink.WaitLastWords(2));
  sink.Read([&] {
    EXPECT_EQ(sink.stopped_, 1);
    EXPECT_EQ(sink.ended_, 1);
    EXPECT_EQ(sink.opened_.size(), 2u);
    ASSERT_EQ(sink.shown_.size(), 13u);
    EXPECT_EQ(sink.shown_[1].time, 0u);  // the second session from the start
  });
  EXPECT_EQ(engine.state(), PlayerState::Stopped);
  for (int i = 0; i < 1000 && engine.sessionRunning(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(engine.sessionRunning());
}

// Sound that played steers the pacing through its queue (a device that holds every buffer: the
// queue deeper than 9 after the twelfth picture delays the next by 20 ms), but only while it plays:
// once it is switched off the pictures keep their own gaps.
TEST_F(FilePlaybackTest, TheSoundQueueStopsSteeringWhenTheSoundIsSwitchedOff) {
  const fs::path p = WriteFile(dir_ / "sound.dvr", 18, 6);  // six blocks after every sixth picture
  struct Hold {
    std::mutex mutex;
    std::condition_variable cv;
    bool held = true;
  } hold;
  class HoldingPcm final : public PcmOutput {
   public:
    explicit HoldingPcm(Hold& h) : h_(h) {}
    bool Play(const int16_t*, std::size_t) override {
      std::unique_lock lock(h_.mutex);
      h_.cv.wait(lock, [&] { return !h_.held; });
      return true;
    }
    void SetPaused(bool) override {}
    void Drop() override {}

   private:
    Hold& h_;
  };
  AudioOutRing ring;
  ASSERT_TRUE(ring.Open(std::make_unique<HoldingPcm>(hold)));
  SoundOutput sound(ring);
  std::atomic<bool> soundOn{true};
  FilePlaybackPolicy policy = PolicyEvery(1);
  policy.soundOn = [&] { return soundOn.load(); };
  sink_.onPicture = [&](std::size_t n) {
    if (n == 13) soundOn = false;
  };
  {
    FilePlayback engine({p, &sink_, &sound, &clock_, policy});
    engine.Play();
    ASSERT_TRUE(sink_.WaitLastWords(1));
  }
  sink_.Read([&] {
    const auto& s = sink_.shown_;
    ASSERT_EQ(s.size(), 18u);
    EXPECT_EQ(s[12].at - s[11].at, 60) << "a deep queue slows the pictures";
    for (std::size_t i = 13; i < s.size(); ++i) EXPECT_EQ(s[i].at - s[i - 1].at, 40) << "picture " << i;
  });
  {
    std::lock_guard lock(hold.mutex);
    hold.held = false;
  }
  hold.cv.notify_all();
  ring.Close();
}

// Each picture shows when its record time has passed since the first, not later, whatever showing
// it costs, at Rewindor's bounds and the viewer's.
TEST_F(FilePlaybackTest, AtNormalSpeedAFilePlaysInRealTimeWhateverAPictureCosts) {
  const fs::path p = WriteFile(dir_ / "real-time.dvr");
  for (const FileBounds bounds : {FileBounds::Player, FileBounds::Viewer}) {
    for (const int work : {0, 25, 39}) {
      SCOPED_TRACE(std::to_string(int(bounds)) + " " + std::to_string(work));
      SettableClock clock;
      RecordingSink sink(clock);
      sink.workMs = work;
      FilePlaybackPolicy policy = PolicyEvery(1);
      policy.pacing = [bounds](std::int32_t) {
        PacingInput in;
        in.bounds = bounds;
        return in;
      };
      FilePlayback engine({p, &sink, nullptr, &clock, policy});
      engine.Play();
      ASSERT_TRUE(sink.WaitLastWords(1));
      sink.Read([&] {
        EXPECT_EQ(sink.shown_.size(), 12u);
        for (const Shown& s : sink.shown_) EXPECT_EQ(s.at, std::int64_t(s.time));
      });
    }
  }
}

}  // namespace
}  // namespace dvr
