// The viewer's local file player, headless: every decoder path (a recording the live engine wrote
// from an H.264 two-stream channel among them), pacing at each speed on a set clock, single steps,
// seeks, damaged and missing files, the picture copy for stills, and stop racing the end of the
// file.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "decoding/decoder_registry.h"
#include "decoding/probe/file_streams.h"
#include "decoding/tests/reference_decode.h"
#include "decoding/volheader/synthetic_vol_header.h"
#include "platform/temp_dir.h"
#include "platform/unique_fd.h"
#include "recording/dvr_file_reader.h"
#include "recording/dvr_file_writer.h"
#include "playback/pacing.h"
#include "recording/seek.h"
#include "tools/fixtures/recording_fixtures.h"
#include "viewer/live/live_channel.h"
#include "viewer/live/tests/live_test_support.h"
#include "viewer/localplay/local_file_player.h"

namespace dvr {
namespace {

using testing_live::Eventually;

// Keeps the last picture and what happened; can hold the play thread at the n-th picture.
class KeepingSink final : public PaneSink {
 public:
  void Present(int, const PanePicture& p) override {
    std::unique_lock lock(mutex_);
    last_.assign(p.yuy2, p.yuy2 + std::size_t(p.width) * p.height * 2);
    if (keepAll_) all_.push_back(last_);
    width_ = p.width;
    height_ = p.height;
    times_.push_back(p.date_time);
    ++count_;
    cv_.notify_all();
    if (holdAt_ != 0 && count_ == holdAt_) {
      atHold_ = true;
      cv_.notify_all();
      cv_.wait(lock, [&] { return !atHold_; });
    }
  }
  void ChannelStopped(int) override {
    std::lock_guard lock(mutex_);
    ++stopped_;
  }
  void HoldAt(std::size_t n) {
    std::lock_guard lock(mutex_);
    holdAt_ = n;
  }
  bool WaitHeld() {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(30), [&] { return atHold_; });
  }
  // Lets the play thread go on, to be held again at picture `next` (0: never).
  void Release(std::size_t next = 0) {
    std::lock_guard lock(mutex_);
    atHold_ = false;
    holdAt_ = next;
    cv_.notify_all();
  }
  std::size_t Count() {
    std::lock_guard lock(mutex_);
    return count_;
  }
  int Stopped() {
    std::lock_guard lock(mutex_);
    return stopped_;
  }
  std::vector<uint8_t> Last() {
    std::lock_guard lock(mutex_);
    return last_;
  }
  std::pair<int, int> Size() {
    std::lock_guard lock(mutex_);
    return {width_, height_};
  }

  // From now on every picture is kept.
  void KeepAll() {
    std::lock_guard lock(mutex_);
    keepAll_ = true;
  }
  std::vector<std::vector<uint8_t>> All() {
    std::lock_guard lock(mutex_);
    return all_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<uint8_t> last_;
  bool keepAll_ = false;
  std::vector<std::vector<uint8_t>> all_;
  std::vector<uint32_t> times_;
  int width_ = 0, height_ = 0;
  std::size_t count_ = 0;
  std::size_t holdAt_ = 0;
  bool atHold_ = false;
  int stopped_ = 0;
};

// A decoded picture, not a black or empty one: its luma takes many values.
int DistinctLuma(const std::vector<uint8_t>& yuy2) {
  std::set<uint8_t> values;
  for (std::size_t i = 0; i < yuy2.size(); i += 2) values.insert(yuy2[i]);
  return int(values.size());
}

class LocalPlayerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitVideoDecoding(); }

  std::filesystem::path Make(const std::string& kind, int frames = 0) {
    const fixtures::FixtureKind* k = fixtures::FindFixtureKind(kind);
    EXPECT_NE(k, nullptr) << kind;
    const auto path = dir_.path() / (kind + ".dvr");
    EXPECT_EQ(fixtures::MakeFixture(*k, path, frames), "");
    return path;
  }
  std::filesystem::path Write(const std::string& name, const fixtures::RecordingPlan& plan) {
    const auto rec = fixtures::BuildRecording(plan);
    EXPECT_TRUE(rec.ok()) << rec.error;
    const auto path = dir_.path() / name;
    EXPECT_EQ(fixtures::WriteRecordingFile(path, rec), DvrError::None);
    return path;
  }
  LocalPlayerSetup Setup(const std::filesystem::path& path) {
    LocalPlayerSetup s;
    s.pane = 3;
    s.path = path;
    s.sink = &sink_;
    s.clock = &clock_;
    s.ended = [this](int pane) {
      EXPECT_EQ(pane, 3);
      ++ended_;
    };
    s.failed = [this](int pane, const std::string& error) {
      EXPECT_EQ(pane, 3);
      std::lock_guard lock(failuresMutex_);
      failures_.push_back(error);
    };
    return s;
  }
  // Waits until the play thread has opened the file: its decoder is known.
  static bool Opened(const LocalFilePlayer& player) {
    return Eventually([&] { return player.DecoderKind().has_value(); }, 30000);
  }
  // Plays `path` to its end on `clock`, every picture kept by `sink`; with `holdAt`, `atHold` runs
  // while the play thread is held at that picture. False when the end does not come.
  bool PlayKeepingAll(const std::filesystem::path& path, KeepingSink& sink, SettableClock& clock,
                      std::size_t holdAt = 0, const std::function<void(LocalFilePlayer&)>& atHold = {}) {
    sink.KeepAll();
    sink.HoldAt(holdAt);
    ended_ = 0;
    LocalPlayerSetup s = Setup(path);
    s.sink = &sink;
    s.clock = &clock;
    LocalFilePlayer player(s);
    player.Play();
    if (holdAt != 0) {
      const bool held = sink.WaitHeld();
      if (held) atHold(player);
      sink.Release();
      if (!held) return false;
    }
    const bool ended = Eventually([&] { return ended_.load() == 1; }, 60000);
    player.Join();
    return ended;
  }
  // Waits for the n-th failed open and returns what it said.
  std::string Failure(std::size_t n) {
    std::string said;
    Eventually([&] {
      std::lock_guard lock(failuresMutex_);
      if (failures_.size() < n) return false;
      said = failures_[n - 1];
      return true;
    }, 30000);
    return said;
  }

  platform::TempDir dir_{"dvr-localplay"};
  SettableClock clock_;
  KeepingSink sink_;
  std::atomic<int> ended_{0};
  std::mutex failuresMutex_;
  std::vector<std::string> failures_;
};

struct PathCase {
  const char* kind;
  VideoCodec decoder;
};

TEST_F(LocalPlayerTest, EveryDecoderPathPlaysToTheEnd) {
  const PathCase cases[] = {
      // H.264 at a sub-stream size under tag 1234: decoded as what it is, not by the size rule.
      {"v2-h264", VideoCodec::kH264},
      {"v2-h264-1920x1080", VideoCodec::kH264},
      {"v2-h264-352x192", VideoCodec::kH264},
      {"v2-mpeg4-704x576", VideoCodec::kXvid},
      {"v2-mpeg4-320x240", VideoCodec::kXvid},
      {"v1-mpeg4", VideoCodec::kCodecLib},
      {"compact", VideoCodec::kCompact},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.kind);
    const fixtures::FixtureKind* kind = fixtures::FindFixtureKind(c.kind);
    ASSERT_NE(kind, nullptr);
    KeepingSink sink;
    ended_ = 0;
    LocalPlayerSetup s = Setup(Make(c.kind));
    s.sink = &sink;
    LocalFilePlayer player(s);
    player.Play();
    ASSERT_TRUE(Opened(player));
    EXPECT_EQ(player.DecoderKind(), c.decoder);
    ASSERT_TRUE(Eventually([&] { return ended_.load() == 1; }, 60000));
    player.Join();
    EXPECT_EQ(player.State(), LocalPlayState::kStopped);
    EXPECT_FALSE(player.ThreadRunning());
    // Every picture shown (an H.264 decoder gives its first one a record late) and none black.
    EXPECT_GE(sink.Count(), std::size_t(kind->plan.frames - 1));
    EXPECT_GT(DistinctLuma(sink.Last()), 16);
    EXPECT_EQ(sink.Stopped(), 1);  // the pane turns blank at the end
  }
}

// H.264 files of layouts no pane shows (High 4:2:2, High 10, High 4:4:4) play to their end with no
// picture shown (never a blank frame passed off as a picture), and say once what was refused.
TEST_F(LocalPlayerTest, H264LayoutsThatDoNotConvertShowNoPicture) {
  for (const auto layout : fixtures::kUnshownH264Layouts) {
    SCOPED_TRACE(int(layout));
    KeepingSink sink;
    ended_ = 0;
    const auto path = Write("layout.dvr", fixtures::H264LayoutPlan(layout, 352, 288));
    LocalPlayerSetup s = Setup(path);
    s.sink = &sink;
    std::mutex refusedMutex;
    std::vector<std::string> refused;
    s.refused = [&](int, const std::string& message) {
      std::lock_guard lock(refusedMutex);
      refused.push_back(message);
    };
    LocalFilePlayer player(s);
    player.Play();
    ASSERT_TRUE(Opened(player));
    EXPECT_EQ(player.DecoderKind(), VideoCodec::kH264);
    ASSERT_TRUE(Eventually([&] { return ended_.load() == 1; }, 60000));
    player.Join();
    EXPECT_EQ(sink.Count(), 0u);
    EXPECT_EQ(refused,
              std::vector<std::string>{path.string() + ": pictures refused for a 10-bit or 4:2:2 H.264 profile"});
  }
}

struct BPictureFile {
  const char* kind;
  AVCodecID codec;
};
constexpr BPictureFile kBPictureFiles[] = {{"v2-h264-bframes", AV_CODEC_ID_H264},
                                           {"v2-mpeg4-bframes", AV_CODEC_ID_MPEG4}};

// libavcodec's pictures of a recording's video records, in display order.
std::vector<testing_support::Picture> ReferencePictures(const std::filesystem::path& path, AVCodecID codec) {
  std::vector<std::vector<uint8_t>> payloads;
  DvrFileReader reader;
  if (reader.Open(path) != DvrError::None) return {};
  DvrRecordRead rec;
  std::vector<uint8_t> payload;
  while (reader.ReadRecord(rec, payload) == DvrError::None)
    if (!rec.header.isAudio()) payloads.push_back(payload);
  return testing_support::ReferenceDecode(codec, payloads);
}

// Files whose stream holds B-pictures: the pictures the decoder holds back show at the end of the
// file, paced like the rest, before the pane turns blank: every picture of the file, in order.
TEST_F(LocalPlayerTest, BPictureFilesShowEveryPictureInOrderToTheLast) {
  for (const BPictureFile& c : kBPictureFiles) {
    SCOPED_TRACE(c.kind);
    const auto path = Make(c.kind);
    const auto reference = ReferencePictures(path, c.codec);
    ASSERT_EQ(reference.size(), std::size_t(fixtures::FindFixtureKind(c.kind)->plan.frames));
    KeepingSink sink;
    SettableClock clock;
    ASSERT_TRUE(PlayKeepingAll(path, sink, clock));
    EXPECT_EQ(testing_support::MismatchInOrder(sink.All(), reference), "");
    EXPECT_EQ(sink.Stopped(), 1);
    // Records 40 ms apart from time 0; the pictures held back wait 40 ms each too.
    EXPECT_GT(clock.SleptMs(), 40 * std::int64_t(reference.size() - 1));
  }
}

// A seek back to the start in the middle of a B-picture file: from there every picture of the file
// again, in order to the last, and none the decoder held back from the place the seek left.
TEST_F(LocalPlayerTest, ASeekInABPictureFileShowsNoPictureOfTheOldPlace) {
  for (const BPictureFile& c : kBPictureFiles) {
    SCOPED_TRACE(c.kind);
    const auto path = Make(c.kind);
    const auto reference = ReferencePictures(path, c.codec);
    ASSERT_EQ(reference.size(), std::size_t(fixtures::FindFixtureKind(c.kind)->plan.frames));
    KeepingSink sink;
    SettableClock clock;
    ASSERT_TRUE(PlayKeepingAll(path, sink, clock, 7, [](LocalFilePlayer& player) {
      player.OnPositionTrackbar(false, 0);  // the file is short: its first entry
    }));
    auto shown = sink.All();
    ASSERT_GE(shown.size(), 7u);
    shown.erase(shown.begin(), shown.begin() + 7);
    EXPECT_EQ(testing_support::MismatchInOrder(shown, reference), "");
  }
}

TEST_F(LocalPlayerTest, PlaysWhatTheLiveEngineRecordedFromAnH264TwoStreamChannel) {
  testing_live::ScratchFolders scratch;
  const fixtures::FixtureKind* kind = fixtures::FindFixtureKind("v2-h264-dual");
  ASSERT_NE(kind, nullptr);
  const fixtures::FixtureRecording rec = fixtures::BuildRecording(kind->plan);
  ASSERT_TRUE(rec.ok()) << rec.error;
  const std::vector<uint8_t> bytes = fixtures::StreamBytes(rec, true);
  std::filesystem::path recording;
  {
    SettableClock clock;
    clock.SetLocal({2024, 5, 17, 10, 30, 0});
    testing_live::CapturingSink live;
    LiveDisplayState display;
    testing_live::ScriptedStream stream;
    LiveChannelSetup setup;
    setup.host = "127.0.0.1";
    setup.sink = &live;
    setup.display = &display;
    setup.clock = &clock;
    setup.connect = stream.Connector();
    setup.record = true;
    LiveChannel channel(setup);
    stream.Push({bytes.begin(), bytes.begin() + kDvrFileHeaderSize});
    ASSERT_TRUE(channel.Open() && channel.WaitOpen());
    stream.Push({bytes.begin() + kDvrFileHeaderSize, bytes.end()});
    stream.Push({RECORD_SUB_VIDEO});
    ASSERT_TRUE(Eventually([&] { return live.Count() >= std::size_t(kind->plan.frames - 1); }, 20000));
    channel.Stop();
    ASSERT_EQ(channel.Recorder()->Files().size(), 1u);
    recording = channel.Recorder()->Files()[0];
  }
  DvrFileReader reader;
  ASSERT_EQ(reader.Open(recording), DvrError::None);
  ASSERT_EQ(reader.header().tag, FORMAT_TAG_V2);
  ASSERT_EQ(reader.header().width, 352u);  // the size rule alone would take XviD

  LocalFilePlayer player(Setup(recording));
  player.Play();
  ASSERT_TRUE(Opened(player));
  EXPECT_EQ(player.DecoderKind(), VideoCodec::kH264);
  ASSERT_TRUE(Eventually([&] { return ended_.load() == 1; }, 60000));
  player.Join();
  EXPECT_GE(sink_.Count(), std::size_t(kind->plan.frames - 1));
  EXPECT_GT(DistinctLuma(sink_.Last()), 16);
}

TEST_F(LocalPlayerTest, FastPlayDividesTheGapsBetweenPictures) {
  fixtures::RecordingPlan plan;
  plan.tag = 0;
  plan.codec = fixtures::VideoCodec::Mpeg4Part2;
  plan.frames = 11;
  plan.frameIntervalMs = 40;
  plan.audioEvery = 0;
  const auto path = Write("pace.dvr", plan);
  // Ten gaps of 40 ms after the first picture (time 0, shown at once), at exactly the speed: 3X
  // takes 133.3 ms (the last picture due at the whole ms before), not ten whole-ms gaps of 13.
  const struct {
    int factor;
    int64_t slept;
  } cases[] = {{1, 400}, {2, 200}, {3, 133}, {4, 100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.factor);
    SettableClock clock;
    KeepingSink sink;
    ended_ = 0;
    LocalPlayerSetup s = Setup(path);
    s.clock = &clock;
    s.sink = &sink;
    sink.HoldAt(1);
    LocalFilePlayer player(s);
    player.Play();
    ASSERT_TRUE(sink.WaitHeld());
    if (c.factor > 1) {
      player.StartFastPlay(c.factor);
      EXPECT_EQ(player.State(), LocalPlayState::kFast);
      EXPECT_EQ(player.Speed(), c.factor);
    }
    sink.Release();
    ASSERT_TRUE(Eventually([&] { return ended_.load() == 1; }, 30000));
    player.Join();
    EXPECT_EQ(clock.SleptMs(), c.slept);
    EXPECT_EQ(sink.Count(), 11u);
  }
}

TEST_F(LocalPlayerTest, SingleStepShowsOneMorePictureAndPauses) {
  fixtures::RecordingPlan plan;
  plan.tag = 0;
  plan.codec = fixtures::VideoCodec::Mpeg4Part2;
  plan.frames = 8;
  plan.audioEvery = 0;
  LocalFilePlayer player(Setup(Write("step.dvr", plan)));
  sink_.HoldAt(2);
  player.Play();
  ASSERT_TRUE(sink_.WaitHeld());
  player.Pause();
  sink_.Release();
  ASSERT_TRUE(Eventually([&] { return player.RecordsRead() == 2 && player.State() == LocalPlayState::kPaused; }));
  for (int i = 1; i <= 3; ++i) {
    player.SingleStep();
    ASSERT_TRUE(Eventually([&] { return player.State() == LocalPlayState::kPaused; }));
    ASSERT_TRUE(Eventually([&] { return sink_.Count() == std::size_t(2 + i); }));
    EXPECT_EQ(player.RecordsRead(), uint64_t(2 + i));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(sink_.Count(), 5u);  // paused again: nothing more
  player.TogglePlayPause();
  EXPECT_EQ(player.State(), LocalPlayState::kPlaying);
  ASSERT_TRUE(Eventually([&] { return ended_.load() == 1; }));
  EXPECT_EQ(sink_.Count(), 8u);
}

TEST_F(LocalPlayerTest, SeeksGoToTheIndexEntryTheRulePicks) {
  fixtures::RecordingPlan plan;
  plan.tag = 0;
  plan.codec = fixtures::VideoCodec::Mpeg4Part2;
  plan.frames = 300;  // 12 s, a key picture every 240 ms
  plan.keyInterval = 6;
  plan.audioEvery = 0;
  const auto path = Write("seek.dvr", plan);
  DvrFileReader reader;
  ASSERT_EQ(reader.Open(path), DvrError::None);
  const uint32_t duration = reader.header().duration;

  struct Case {
    const char* what;
    uint32_t slider;
    LocalPlayState before, after;
  };
  const Case cases[] = {
      {"to the start while playing: plays on", 0, LocalPlayState::kPlaying, LocalPlayState::kPlaying},
      {"to the end while paused: stays paused", 1000, LocalPlayState::kPaused, LocalPlayState::kPaused},
      {"half way while fast: paused", 500, LocalPlayState::kFast, LocalPlayState::kPaused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KeepingSink sink;
    LocalPlayerSetup s = Setup(path);
    s.sink = &sink;
    s.ended = nullptr;
    LocalFilePlayer player(s);
    sink.HoldAt(100);
    player.Play();
    ASSERT_TRUE(sink.WaitHeld());
    if (c.before == LocalPlayState::kPaused) player.Pause();
    if (c.before == LocalPlayState::kFast) player.StartFastPlay(2);
    EXPECT_EQ(player.OnPositionTrackbar(true, c.slider), SeekTargetMs(c.slider, duration));
    const uint32_t target = player.OnPositionTrackbar(false, c.slider);
    EXPECT_EQ(target, SeekTargetMs(c.slider, duration));
    EXPECT_EQ(player.State(), c.after);
    const auto entry = FindSeekEntry(reader.index(), target, reader.firstRecordOffset());
    ASSERT_TRUE(entry);
    if (c.after == LocalPlayState::kPaused) {
      sink.Release();
      // Moved there by the play thread, which then waits.
      EXPECT_TRUE(Eventually([&] { return player.PlayTime() == entry->time; }));
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      EXPECT_EQ(player.PlayTime(), entry->time);
      EXPECT_EQ(player.RecordsRead(), 100u);
    } else {
      // The next picture is the entry's record.
      sink.Release(101);
      ASSERT_TRUE(sink.WaitHeld());
      EXPECT_EQ(player.PlayTime(), entry->time);
      EXPECT_EQ(player.Speed(), 1);
      sink.Release();
    }
  }
}

TEST_F(LocalPlayerTest, MissingAndDamagedFilesFailOrEndCleanly) {
  const auto missing = dir_.path() / "missing.dvr";
  {
    LocalFilePlayer player(Setup(missing));
    player.Play();
    const std::string error = Failure(1);
    EXPECT_NE(error.find("missing.dvr"), std::string::npos) << error;
    player.Join();
    EXPECT_EQ(player.State(), LocalPlayState::kStopped);
    EXPECT_FALSE(std::filesystem::exists(missing));  // opening never creates a file
  }
  std::size_t failures = 1;
  for (const char* kind : {"damaged-short-head", "damaged-short-index"}) {
    LocalFilePlayer player(Setup(Make(kind)));
    player.Play();
    EXPECT_NE(Failure(++failures).find(kind), std::string::npos) << kind;
    player.Join();
    EXPECT_EQ(player.State(), LocalPlayState::kStopped);
  }
  EXPECT_EQ(ended_.load(), 0) << "a file that does not open has no end";
  // Records that run past the end or claim absurd lengths end playback; earlier pictures show.
  for (const char* kind : {"damaged-truncated", "damaged-absurd-length", "damaged-v1-absurd-length"}) {
    SCOPED_TRACE(kind);
    ended_ = 0;
    KeepingSink sink;
    LocalPlayerSetup s = Setup(Make(kind));
    s.sink = &sink;
    LocalFilePlayer player(s);
    player.Play();
    ASSERT_TRUE(Eventually([&] { return ended_.load() == 1; }, 30000));
    player.Join();
    EXPECT_EQ(player.State(), LocalPlayState::kStopped);
  }
}

TEST_F(LocalPlayerTest, AHeadOfASizeTheViewerCannotShowIsRefusedNamingThatSize) {
  const struct {
    std::uint32_t width, height;
  } heads[] = {{65535, 65535}, {4096, 4096}, {1920, 1088}};
  std::size_t failures = 0;
  for (const auto& h : heads) {
    const std::string size = std::to_string(h.width) + "x" + std::to_string(h.height);
    SCOPED_TRACE(size);
    DvrFileHeader head;
    head.width = h.width;
    head.height = h.height;
    head.tag = FORMAT_TAG_V2;
    const auto path = dir_.path() / (size + ".dvr");
    DvrFileWriter w;
    ASSERT_EQ(w.Create(path, head), DvrError::None);
    ASSERT_EQ(w.Finalise(), DvrError::None);
    LocalFilePlayer player(Setup(path));
    player.Play();
    const std::string error = Failure(++failures);
    EXPECT_NE(error.find("picture size " + size + " "), std::string::npos) << error;
    player.Join();
    EXPECT_EQ(player.State(), LocalPlayState::kStopped);
  }
}

TEST_F(LocalPlayerTest, RecordsOfUnknownTypesAreSkippedByTheirLength) {
  fixtures::RecordingPlan plan;  // tag 1234, H.264 352 x 288
  plan.frames = 8;
  plan.audioEvery = 0;
  fixtures::FixtureRecording rec = fixtures::BuildRecording(plan);
  ASSERT_TRUE(rec.ok()) << rec.error;
  // A record of type 5 with 100 bytes after the third picture: its payload is no record header.
  fixtures::FixtureRecord odd;
  odd.header = rec.records[2].header;
  odd.header.flags = 5;
  odd.header.length = 100;
  odd.payload.assign(100, 0xFF);
  rec.records.insert(rec.records.begin() + 3, odd);
  const auto path = dir_.path() / "odd.dvr";
  ASSERT_EQ(fixtures::WriteRecordingFile(path, rec), DvrError::None);
  LocalFilePlayer player(Setup(path));
  player.Play();
  ASSERT_TRUE(Eventually([&] { return ended_.load() == 1; }, 30000));
  player.Join();
  EXPECT_EQ(player.RecordsRead(), 9u);  // every record, the odd one included
  EXPECT_GE(sink_.Count(), 7u);
}

// A file cut from a two-stream live stream (sub stream type 2, the head's size; main stream type 0)
// shows its main stream's whole pictures at their own size; the sub stream's records pass unseen.
TEST_F(LocalPlayerTest, ATwoStreamFileShowsItsMainStreamsWholePictures) {
  const struct {
    const char* kind;
    VideoCodec decoder;
    AVCodecID codec;
    int width, height;
  } cases[] = {
      {"v2-h264-dual", VideoCodec::kH264, AV_CODEC_ID_H264, 1920, 1080},
      {"v2-h264-dual", VideoCodec::kH264, AV_CODEC_ID_H264, 1280, 720},  // the pictures say their size
      {"v2-mpeg4-432x240-dual", VideoCodec::kXvid, AV_CODEC_ID_MPEG4, 1280, 720},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.width));
    fixtures::RecordingPlan plan = fixtures::WithFrames(fixtures::FindFixtureKind(c.kind)->plan, 6);
    plan.mainWidth = c.width;
    plan.mainHeight = c.height;
    const auto file = Write(std::string(c.kind) + std::to_string(c.width) + ".dvr", plan);
    KeepingSink sink;
    ended_ = 0;
    LocalPlayerSetup s = Setup(file);
    s.sink = &sink;
    LocalFilePlayer player(s);
    player.Play();
    ASSERT_TRUE(Opened(player));
    EXPECT_EQ(player.DecoderKind(), c.decoder);
    EXPECT_EQ(player.ShownStream(), RECORD_VIDEO);
    ASSERT_TRUE(Eventually([&] { return ended_.load() == 1; }, 30000));
    player.Join();
    EXPECT_EQ(player.RecordsRead(), 6u + 6u + 6u);  // both streams and the sound, all read
    ASSERT_GE(sink.Count(), 5u);
    EXPECT_EQ(sink.Size(), std::make_pair(c.width, c.height));
    // The last picture is the main stream's last (its time burnt in), as libavcodec decodes the
    // main stream alone.
    DvrFileReader reader;
    ASSERT_EQ(reader.Open(file), DvrError::None);
    const auto packets = FirstPictures(reader, RECORD_VIDEO, 6);
    std::vector<uint8_t> extradata;
    if (c.codec == AV_CODEC_ID_MPEG4) {
      const auto vol = MakeSyntheticVolHeader(c.width, c.height);
      extradata.assign(vol->begin(), vol->end());
    }
    const auto reference = testing_support::ReferenceDecode(c.codec, packets, extradata);
    ASSERT_FALSE(reference.empty());
    EXPECT_GT(testing_support::PsnrDb(sink.Last(), reference.back()), 30.0);
  }
}

TEST_F(LocalPlayerTest, CopiesTheCurrentPictureWithItsTime) {
  fixtures::RecordingPlan plan;
  plan.tag = 0;
  plan.codec = fixtures::VideoCodec::Mpeg4Part2;
  plan.frames = 6;
  LocalFilePlayer player(Setup(Write("still.dvr", plan)));
  std::vector<uint8_t> copy;
  int w = 0, h = 0;
  EXPECT_FALSE(player.CopyCurrentPicture(copy, w, h));
  sink_.HoldAt(3);
  player.Play();
  ASSERT_TRUE(sink_.WaitHeld());
  ASSERT_TRUE(player.CopyCurrentPicture(copy, w, h));
  EXPECT_EQ(w, 352);
  EXPECT_EQ(h, 288);
  EXPECT_EQ(copy, sink_.Last());  // what the pane shows, time stamp included
  sink_.Release();
}

// The window stops a player from its thread while the play thread reaches the end of the file and
// posts that; neither waits on the other, whatever the order.
TEST_F(LocalPlayerTest, StopRacingTheEndOfTheFileNeverDeadlocks) {
  fixtures::RecordingPlan plan;
  plan.tag = 0;
  plan.codec = fixtures::VideoCodec::Mpeg4Part2;
  plan.frames = 3;
  plan.audioEvery = 0;
  const auto path = Write("race.dvr", plan);
  std::mutex queueMutex;
  std::vector<int> posted;
  for (int i = 0; i < 40; ++i) {
    SettableClock clock;
    KeepingSink sink;
    LocalPlayerSetup s = Setup(path);
    s.clock = &clock;
    s.sink = &sink;
    int endedHere = 0;
    s.ended = [&](int pane) {
      std::lock_guard lock(queueMutex);
      posted.push_back(pane);
      ++endedHere;
    };
    auto player = std::make_unique<LocalFilePlayer>(s);
    player->Play();
    std::this_thread::sleep_for(std::chrono::microseconds(50 * (i % 8)));
    player->RequestStop();
    player->Join();
    player.reset();
    std::lock_guard lock(queueMutex);
    EXPECT_LE(endedHere, 1);
  }
}

// A seek posted while the play thread waits before a picture and finding no index entry: the
// record it waited for is read again from its start, due when it was due, and nothing is lost.
TEST_F(LocalPlayerTest, ASeekFindingNoEntryDuringAWaitKeepsTheRecordAndThePacing) {
  fixtures::RecordingPlan plan;
  plan.tag = 0;
  plan.codec = fixtures::VideoCodec::Mpeg4Part2;
  plan.frames = 10;
  plan.audioEvery = 0;
  fixtures::FixtureRecording rec = fixtures::BuildRecording(plan);
  ASSERT_TRUE(rec.ok()) << rec.error;
  const auto path = dir_.path() / "no-index.dvr";
  ASSERT_EQ(fixtures::WriteRecordingFile(path, rec), DvrError::None);
  ASSERT_TRUE(fixtures::ApplyDamage(path, fixtures::Damage::ZeroIndex));
  HoldingClock clock;
  class TimedSink final : public PaneSink {
   public:
    explicit TimedSink(SettableClock& c) : clock_(c) {}
    void Present(int, const PanePicture&) override {
      std::unique_lock lock(mutex);
      shown.push_back(clock_.NowMs());
      cv.notify_all();
      cv.wait(lock, [&] { return shown.size() != 1 || released; });
    }
    void ChannelStopped(int) override {}
    SettableClock& clock_;
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<int64_t> shown;
    bool released = false;
  } sink(clock.clock());
  LocalPlayerSetup s = Setup(path);
  s.clock = &clock;
  s.sink = &sink;
  LocalFilePlayer player(s);
  player.Play();
  {
    std::unique_lock lock(sink.mutex);
    ASSERT_TRUE(sink.cv.wait_for(lock, std::chrono::seconds(30), [&] { return sink.shown.size() == 1; }));
    clock.HoldNextSleep();
    sink.released = true;
    sink.cv.notify_all();
  }
  ASSERT_TRUE(clock.WaitHeld());  // the play thread waits for the second picture
  player.SeekTo(5000);            // no entry: the index is empty
  clock.Release();
  ASSERT_TRUE(Eventually([&] { return ended_.load() == 1; }, 30000));
  player.Join();
  std::vector<int64_t> expected;
  for (int i = 0; i < 10; ++i) expected.push_back(40 * i);
  std::lock_guard lock(sink.mutex);
  EXPECT_EQ(sink.shown, expected) << "every picture, each when it was due";
}

// The file is opened on the play thread: a FIFO named like a recording is refused there, and the
// caller's Play returns at once.
TEST_F(LocalPlayerTest, TheFileIsOpenedOnThePlayThread) {
  const auto fifo = dir_.path() / "x.dvr";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::thread::id reportedOn;
  LocalPlayerSetup s = Setup(fifo);
  s.failed = [&](int, const std::string& error) {
    reportedOn = std::this_thread::get_id();
    std::lock_guard lock(failuresMutex_);
    failures_.push_back(error);
  };
  LocalFilePlayer player(s);
  player.Play();
  const std::string error = Failure(1);
  // A play thread stuck on the FIFO would keep the test from ending: give it a writer.
  platform::UniqueFd writer(::open(fifo.c_str(), O_RDWR | O_NONBLOCK));
  EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
  player.Join();
  EXPECT_NE(reportedOn, std::this_thread::get_id());
  EXPECT_EQ(player.State(), LocalPlayState::kStopped);
}

TEST(FormatPlayTimeTest, Table) {
  EXPECT_EQ(FormatPlayTime(0), "00:00:00");
  EXPECT_EQ(FormatPlayTime(59999), "00:00:59");
  EXPECT_EQ(FormatPlayTime(3723000), "01:02:03");
  EXPECT_EQ(FormatPlayTime(36000000u * 10), "100:00:00");
}

}  // namespace
}  // namespace dvr
