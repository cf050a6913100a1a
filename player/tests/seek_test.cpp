// Seeks on the set clock: the index rule (first entry whose time + 5 s is above the target, entries
// pointing into the head skipped, 64-bit targets), applied by the reader at a record boundary, and
// the state a seek leaves.
#include <gtest/gtest.h>

#include <thread>

#include "platform/clock.h"
#include "platform/temp_dir.h"
#include "player/dvr_player.h"
#include "player/tests/player_test_support.h"
#include "tools/fixtures/recording_fixtures.h"

namespace dvr {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using player_test::CollectingSink;
using player_test::Play;

using player_test::Every;
using player_test::WriteSeekFile;
using player_test::SeekFile;

class SeekTest : public ::testing::Test {
 protected:
  // A player standing paused after its first picture (time 0).
  std::unique_ptr<DvrPlayer> PausedAtStart(const fs::path& p, CollectingSink& sink) {
    sink.SetGate(1);
    auto player = std::make_unique<DvrPlayer>(PlayerSetup{p, &sink, nullptr, &clock_, dir_.path()});
    EXPECT_TRUE(Play(*player, sink).ok);
    EXPECT_TRUE(sink.WaitAtGate());
    player->Pause();
    sink.ReleaseGate();
    return player;
  }
  bool StepAndWait(DvrPlayer& player) {
    player.Step();
    for (int i = 0; i < 5000 && player.state() != PlayerState::Paused; ++i) std::this_thread::sleep_for(1ms);
    return player.state() == PlayerState::Paused;
  }

  platform::TempDir dir_{"player-seek"};
  CollectingSink sink_;
  SettableClock clock_;
};

TEST_F(SeekTest, PausedSeekLandsOnTheRuleEntryAndTheNextStepShowsIt) {
  const std::uint32_t tenHours = 36000000;
  const struct {
    const char* what;
    SeekFile file;
    std::uint32_t slider;
    std::uint32_t target;
    std::uint32_t shown;  // time of the picture the step after the seek shows
  } cases[] = {
      {"slider 0: the first entry", {Every(10000, 10), 90000}, 0, 0, 0},
      {"the middle: first entry above target - 5 s", {Every(10000, 10), 90000}, 500, 45000, 50000},
      {"the end: the last entry", {Every(10000, 10), 90000}, 1000, 90000, 90000},
      {"past every entry: the position stays", {Every(10000, 10), 200000}, 1000, 200000, 10000},
      {"empty index: the position stays", {Every(10000, 10), 90000, true}, 500, 45000, 10000},
      {"an entry into the head is skipped", {Every(10000, 10), 90000, false, true}, 0, 0, 0},
      {"ten hours: the target needs 64 bits", {Every(3600000, 11), tenHours}, 999, 35964000, tenHours},
      {"ten hours, the middle", {Every(3600000, 11), tenHours}, 500, 18000000, 18000000},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path p = dir_ / ("seek" + std::to_string(n++) + ".dvr");
    ASSERT_EQ(WriteSeekFile(p, c.file), "");
    CollectingSink sink;
    auto player = PausedAtStart(p, sink);
    EXPECT_EQ(player->SeekToSliderPosition(4, c.slider), c.target);
    EXPECT_EQ(player->state(), PlayerState::Paused);
    ASSERT_TRUE(StepAndWait(*player));
    ASSERT_EQ(sink.pictureCount(), 2u);
    EXPECT_EQ(sink.times().back(), c.shown);
    EXPECT_EQ(player->GetPlayPosition(), c.shown);
    EXPECT_EQ(sink.ended(), 0);
  }
}

TEST_F(SeekTest, StateAfterASeek) {
  const fs::path p = dir_ / "seek.dvr";
  ASSERT_EQ(WriteSeekFile(p, {Every(10000, 10), 90000}), "");

  {  // while playing: the next picture is the seek's, and it plays on at speed 1
    CollectingSink sink;
    sink.SetGate(1);
    DvrPlayer player({p, &sink, nullptr, &clock_, dir_.path()});
    ASSERT_TRUE(Play(player, sink).ok);
    ASSERT_TRUE(sink.WaitAtGate());
    player.SeekToSliderPosition(4, 500);
    EXPECT_EQ(player.state(), PlayerState::Playing);
    sink.ReleaseGate();
    ASSERT_TRUE(sink.WaitEnded());
    EXPECT_EQ(sink.times(), (std::vector<std::uint32_t>{0, 50000, 60000, 70000, 80000, 90000}));
  }
  {  // while fast: paused
    CollectingSink sink;
    sink.SetGate(1);
    DvrPlayer player({p, &sink, nullptr, &clock_, dir_.path()});
    ASSERT_TRUE(Play(player, sink).ok);
    ASSERT_TRUE(sink.WaitAtGate());
    player.SetSpeed(kSpeed16X);
    player.SeekToSliderPosition(4, 500);
    EXPECT_EQ(player.state(), PlayerState::Paused);
    sink.ReleaseGate();
  }
  {  // while the thumb is dragged: shown, not made
    CollectingSink sink;
    sink.SetGate(1);
    DvrPlayer player({p, &sink, nullptr, &clock_, dir_.path()});
    ASSERT_TRUE(Play(player, sink).ok);
    ASSERT_TRUE(sink.WaitAtGate());
    EXPECT_EQ(player.SeekToSliderPosition(DvrPlayer::kScrollThumbTrack, 500), 45000u);
    sink.ReleaseGate();
    ASSERT_TRUE(sink.WaitEnded());
    EXPECT_EQ(sink.times(), Every(10000, 10));
  }
  {  // while stopped: kept for the next play, which starts there
    CollectingSink sink;
    DvrPlayer player({p, &sink, nullptr, &clock_, dir_.path()});
    player.SeekToSliderPosition(4, 500);
    EXPECT_EQ(player.state(), PlayerState::Stopped);
    ASSERT_TRUE(Play(player, sink).ok);
    ASSERT_TRUE(sink.WaitEnded());
    ASSERT_FALSE(sink.times().empty());
    EXPECT_EQ(sink.times().front(), 50000u);
  }
}

// While paused, the dragged thumb moves the file and shows the picture there; playing, it only
// shows the target (StateAfterASeek).
TEST_F(SeekTest, ADraggedThumbWhilePausedShowsThePictureOfItsPlace) {
  const fs::path p = dir_ / "drag.dvr";
  WriteSeekFile(p, {Every(10000, 10), 90000});
  auto player = PausedAtStart(p, sink_);
  const struct {
    std::uint32_t slider;
    std::uint32_t target;
    std::uint32_t shown;
  } drags[] = {{500, 45000, 50000}, {1000, 90000, 90000}, {0, 0, 0}, {420, 37800, 40000}};
  for (const auto& d : drags) {
    SCOPED_TRACE(d.slider);
    const std::size_t before = sink_.pictureCount();
    EXPECT_EQ(player->SeekToSliderPosition(DvrPlayer::kScrollThumbTrack, d.slider), d.target);
    ASSERT_TRUE(sink_.WaitPictures(before + 1));
    EXPECT_EQ(sink_.times().back(), d.shown);
    EXPECT_EQ(player->GetPlayPosition(), d.shown);
    EXPECT_EQ(player->state(), PlayerState::Paused);
  }
  // The next step shows the record after the one the drag showed.
  ASSERT_TRUE(StepAndWait(*player));
  EXPECT_EQ(sink_.times().back(), 50000u);
}

// A stream whose pictures come out a record late: the drag's picture is the entry's own.
TEST_F(SeekTest, ADraggedThumbShowsTheEntrysPictureOfALateStream) {
  const fs::path p = dir_ / "h264-drag.dvr";
  ASSERT_EQ(player_test::MakeKind("v2-h264", p, 12), "");
  const auto expected = player_test::DvrtoolFrames(p, dir_.path(), 352, 288);
  ASSERT_GE(expected.size(), 4u);
  sink_.SetGate(4);
  auto player = std::make_unique<DvrPlayer>(PlayerSetup{p, &sink_, nullptr, &clock_, dir_.path()});
  ASSERT_TRUE(Play(*player, sink_).ok);
  ASSERT_TRUE(sink_.WaitAtGate());
  player->Pause();
  sink_.ReleaseGate();
  const std::size_t before = sink_.pictureCount();
  player->SeekToSliderPosition(DvrPlayer::kScrollThumbTrack, 0);
  ASSERT_TRUE(sink_.WaitPictures(before + 1));
  EXPECT_TRUE(sink_.frames().back() == expected[0]) << "the file's first picture";
}

// H.264 pictures come out one record late: after a seek the old place's picture must not be shown
// as the new place's.
TEST_F(SeekTest, TheFirstPictureAfterASeekIsDecodedFromTheNewPlace) {
  const fs::path p = dir_ / "h264.dvr";
  ASSERT_EQ(player_test::MakeKind("v2-h264", p, 12), "");
  const auto expected = player_test::DvrtoolFrames(p, dir_.path(), 352, 288);
  ASSERT_GE(expected.size(), 4u);
  sink_.SetGate(4);
  auto player = std::make_unique<DvrPlayer>(PlayerSetup{p, &sink_, nullptr, &clock_, dir_.path()});
  ASSERT_TRUE(Play(*player, sink_).ok);
  ASSERT_TRUE(sink_.WaitAtGate());
  player->Pause();
  sink_.ReleaseGate();
  player->SeekToSliderPosition(4, 0);
  const std::size_t before = sink_.pictureCount();
  for (int i = 0; i < 4 && sink_.pictureCount() == before; ++i) ASSERT_TRUE(StepAndWait(*player));
  ASSERT_EQ(sink_.pictureCount(), before + 1);
  EXPECT_TRUE(sink_.frames().back() == expected[0]) << "the seek's first picture is the file's first";
  EXPECT_EQ(sink_.times().back(), 40u) << "it comes out with the record after it";
}

// A stream with B-pictures whose decoder holds pictures back: a seek back to the start in the
// middle of it shows the file's pictures again from the first, all of them, in order, the held-back
// ones at the end included, and none of the place the seek left.
TEST_F(SeekTest, ASeekInABPictureStreamShowsNoPictureOfTheOldPlace) {
  for (const char* kind : {"v2-h264-bframes", "v2-mpeg4-bframes"}) {
    SCOPED_TRACE(kind);
    const fs::path p = dir_ / (std::string(kind) + ".dvr");
    ASSERT_EQ(player_test::MakeKind(kind, p), "");
    CollectingSink sink;
    sink.SetGate(7);
    DvrPlayer player({p, &sink, nullptr, &clock_, dir_.path()});
    const PlayerOpenResult opened = Play(player, sink);
    ASSERT_TRUE(opened.ok) << opened.error;
    const auto expected = player_test::DvrtoolFrames(p, dir_.path(), opened.headWidth, opened.headHeight);
    ASSERT_EQ(expected.size(), std::size_t(fixtures::FindFixtureKind(kind)->plan.frames));
    ASSERT_TRUE(sink.WaitAtGate());
    player.SeekToSliderPosition(4, 0);  // the file is short: its first entry
    sink.ReleaseGate();
    ASSERT_TRUE(sink.WaitEnded());
    const auto frames = sink.frames();
    ASSERT_EQ(frames.size(), 7 + expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_TRUE(frames[7 + i] == expected[i]) << "picture " << i;
  }
}

// A seek posted while the reader waits before a picture and finding no index entry: the record
// it waited for is read again from its start, due when it was due, and nothing is lost.
TEST_F(SeekTest, ASeekFindingNoEntryDuringAWaitKeepsTheRecordAndThePacing) {
  const fs::path p = dir_ / "no-entry.dvr";
  ASSERT_EQ(WriteSeekFile(p, {Every(40, 10), 360, true}), "");  // no index entry at all
  HoldingClock clock;
  CollectingSink sink;
  sink.CountOnClock(&clock.clock(), 0);
  sink.SetGate(1);
  DvrPlayer player({p, &sink, nullptr, &clock, dir_.path()});
  ASSERT_TRUE(Play(player, sink).ok);
  ASSERT_TRUE(sink.WaitAtGate());
  clock.HoldNextSleep();
  sink.ReleaseGate();
  ASSERT_TRUE(clock.WaitHeld());  // the reader waits for the second picture
  player.SeekToSliderPosition(4, 500);
  clock.Release();
  ASSERT_TRUE(sink.WaitEnded());
  EXPECT_EQ(sink.times(), Every(40, 10));
  const auto shown = sink.shownAt();
  EXPECT_EQ(std::vector<std::uint32_t>(shown.begin(), shown.end()), Every(40, 10)) << "shown when due";
}

}  // namespace
}  // namespace dvr
