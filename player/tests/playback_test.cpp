// Playing generated recordings headless: the pictures of every decoder path against dvrtool
// decode, pacing at the chosen speed on the settable clock, single steps, the end of the file,
// sound and the mute switch.
#include <gtest/gtest.h>

#include <thread>

#include "platform/clock.h"
#include "platform/temp_dir.h"
#include "player/dvr_player.h"
#include "player/tests/player_test_support.h"
#include "recording/dvr_file_reader.h"
#include "tools/fixtures/recording_fixtures.h"

namespace dvr {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using player_test::CollectingSink;

class PlaybackTest : public ::testing::Test {
 protected:
  fs::path Make(const std::string& kind, int frames = 0) {
    const fs::path p = dir_ / (kind + ".dvr");
    const std::string error = player_test::MakeKind(kind, p, frames);
    EXPECT_EQ(error, "");
    return p;
  }
  std::unique_ptr<DvrPlayer> Player(const fs::path& p, PlayerAudio* audio = nullptr) {
    PlayerSetup setup;
    setup.path = p;
    setup.sink = &sink_;
    setup.clock = &clock_;
    setup.audio = audio;
    setup.clipFolder = dir_.path();
    return std::make_unique<DvrPlayer>(setup);
  }
  // Waits until the reader thread has taken the state back to paused after a step.
  bool WaitPaused(DvrPlayer& player) {
    for (int i = 0; i < 5000 && player.state() != PlayerState::Paused; ++i) std::this_thread::sleep_for(1ms);
    return player.state() == PlayerState::Paused;
  }

  platform::TempDir dir_{"player-test"};
  CollectingSink sink_;
  SettableClock clock_;
};

TEST_F(PlaybackTest, EveryDecoderPathShowsThePicturesDvrtoolDecodeGives) {
  const struct {
    const char* kind;
    FileDecoder decoder;
  } cases[] = {
      {"v2-h264", FileDecoder::H264},  // H.264 at a sub-stream size: its pictures decide, not its width
      {"v2-h264-1920x1080", FileDecoder::H264},
      {"v2-mpeg4-320x240", FileDecoder::Xvid},
      {"v2-mpeg4-704x576", FileDecoder::Xvid},
      {"v2-mpeg4-432x240", FileDecoder::Xvid},
      // Streams with B-pictures: the pictures their decoders hold back show at the end of the file.
      {"v2-h264-bframes", FileDecoder::H264},
      {"v2-mpeg4-bframes", FileDecoder::Xvid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const fs::path p = Make(c.kind);
    CollectingSink sink;
    PlayerSetup setup{p, &sink, nullptr, &clock_, dir_.path()};
    DvrPlayer player(setup);
    const PlayerOpenResult opened = player.StartPlaying();
    ASSERT_TRUE(opened.ok) << opened.error;
    EXPECT_EQ(player.decoderKind(), c.decoder);
    ASSERT_TRUE(sink.WaitEnded());
    EXPECT_EQ(player.state(), PlayerState::Stopped);
    const auto expected = player_test::DvrtoolFrames(p, dir_.path(), player.pictureWidth(), player.pictureHeight());
    ASSERT_FALSE(expected.empty());
    const auto frames = sink.frames();
    ASSERT_EQ(frames.size(), expected.size());
    for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_TRUE(frames[i] == expected[i]) << "picture " << i;
  }
}

TEST_F(PlaybackTest, OlderLayoutAndCompactFilesPlayOnceTheirDecoderIsThereElseReportItMissing) {
  for (const char* kind : {"v1-mpeg4", "compact"}) {
    SCOPED_TRACE(kind);
    const fs::path p = Make(kind);
    CollectingSink sink;
    DvrPlayer player({p, &sink, nullptr, &clock_, dir_.path()});
    const PlayerOpenResult opened = player.StartPlaying();
    const int tool = player_test::RunDvrtool("decode '" + p.string() + "' '" + (dir_ / "out.yuy2").string() + "'");
    if (tool == 3) {  // this build has no such decoder
      EXPECT_FALSE(opened.ok);
      EXPECT_NE(opened.error.find("missing"), std::string::npos) << opened.error;
      EXPECT_EQ(player.state(), PlayerState::Stopped);
      EXPECT_EQ(sink.pictureCount(), 0u);
    } else {
      ASSERT_TRUE(opened.ok) << opened.error;
      ASSERT_TRUE(sink.WaitEnded());
      const auto expected = player_test::DvrtoolFrames(p, dir_.path(), player.pictureWidth(), player.pictureHeight());
      EXPECT_TRUE(sink.frames() == expected);
    }
  }
}

// 12 pictures 40 ms apart: the first shows at once, then the speed in force paces the rest.
TEST_F(PlaybackTest, PacingFollowsTheSpeedOnTheSetClock) {
  const fs::path p = Make("v2-mpeg4-704x576", 12);
  const struct {
    std::int32_t speed;
    std::int64_t sleptAfterFirst;  // 11 gaps of 40 ms
  } cases[] = {{kSpeedNormal, 440}, {kSpeed2X, 220}, {kSpeed4X, 110}, {kSpeed16X, 22}, {kSpeedHalf, 880}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.speed);
    SettableClock clock;
    CollectingSink sink;
    sink.SetGate(1);
    DvrPlayer player({p, &sink, nullptr, &clock, dir_.path()});
    ASSERT_TRUE(player.StartPlaying().ok);
    ASSERT_TRUE(sink.WaitAtGate());
    EXPECT_EQ(clock.SleptMs(), 0) << "a first record at time 0 shows at once";
    if (c.speed != kSpeedNormal) {
      player.SetSpeed(c.speed);
      EXPECT_EQ(player.state(), PlayerState::FastOrSlow);
    }
    sink.ReleaseGate();
    ASSERT_TRUE(sink.WaitEnded());
    EXPECT_EQ(clock.SleptMs(), c.sleptAfterFirst);
    EXPECT_EQ(player.speed(), kSpeedNormal) << "the end of the file resets the speed";
  }
}

// The pictures a B-picture stream's decoder holds back come out at the end of the file paced as
// the ones before them: every picture of the file 40 ms after the one before, none lost.
TEST_F(PlaybackTest, HeldBackPicturesAtTheEndArePacedLikeTheRest) {
  for (const char* kind : {"v2-h264-bframes", "v2-mpeg4-bframes"}) {
    SCOPED_TRACE(kind);
    const fs::path p = Make(kind);
    SettableClock clock;
    CollectingSink sink;
    sink.StampWith(&clock);
    DvrPlayer player({p, &sink, nullptr, &clock, dir_.path()});
    ASSERT_TRUE(player.StartPlaying().ok);
    ASSERT_TRUE(sink.WaitEnded());
    const auto stamps = sink.stamps();
    ASSERT_EQ(stamps.size(), std::size_t(fixtures::FindFixtureKind(kind)->plan.frames));
    for (std::size_t i = 1; i < stamps.size(); ++i) EXPECT_EQ(stamps[i] - stamps[i - 1], 40) << "picture " << i;
  }
}

TEST_F(PlaybackTest, StepShowsOneRecordAndAnAudioStepShowsNoPicture) {
  // Records: six pictures 40 ms apart, six audio blocks at the time of the sixth, six pictures ...
  const fs::path p = Make("v2-mpeg4-320x240");
  sink_.SetGate(1);
  auto player = Player(p);
  ASSERT_TRUE(player->StartPlaying().ok);
  ASSERT_TRUE(sink_.WaitAtGate());
  player->Pause();
  sink_.ReleaseGate();
  for (int step = 1; step <= 13; ++step) {
    const std::size_t before = sink_.pictureCount();
    player->Step();
    ASSERT_TRUE(WaitPaused(*player)) << step;
    const bool audio = step >= 6 && step <= 11;
    EXPECT_EQ(sink_.pictureCount(), audio ? before : before + 1) << "step " << step;
    const std::uint32_t expectedTime = step <= 5 ? 40u * step : audio ? 200u : 240u + 40u * (step - 12);
    EXPECT_EQ(player->GetPlayPosition(), expectedTime) << "step " << step;
  }
  EXPECT_EQ(sink_.pictureCount(), 8u);
  player->RequestStop();
}

TEST_F(PlaybackTest, EndOfFileIsPostedAndPlayOpensTheFileAgainFromItsStart) {
  const fs::path p = Make("v2-h264");
  auto player = Player(p);
  ASSERT_TRUE(player->StartPlaying().ok);
  ASSERT_TRUE(sink_.WaitEnded());
  EXPECT_EQ(player->state(), PlayerState::Stopped);
  const auto first = sink_.frames();
  ASSERT_FALSE(first.empty());
  ASSERT_TRUE(player->StartPlaying().ok);
  for (int i = 0; i < 5000 && sink_.ended() < 2; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(sink_.ended(), 2);
  const auto both = sink_.frames();
  ASSERT_EQ(both.size(), 2 * first.size());
  EXPECT_TRUE(std::equal(first.begin(), first.end(), both.begin() + static_cast<std::ptrdiff_t>(first.size())));
}

TEST_F(PlaybackTest, StopWhilePausedEndsTheReaderWithoutTheEndOfFile) {
  const fs::path p = Make("v2-mpeg4-704x576");
  sink_.SetGate(2);
  auto player = Player(p);
  ASSERT_TRUE(player->StartPlaying().ok);
  ASSERT_TRUE(sink_.WaitAtGate());
  player->Pause();
  sink_.ReleaseGate();
  player->RequestStop();
  EXPECT_EQ(player->state(), PlayerState::Stopped);
  player.reset();  // joins the reader
  EXPECT_EQ(sink_.ended(), 0);
  EXPECT_EQ(sink_.pictureCount(), 2u);
}

// The sound: audio records decoded and queued while the sound is on (a ring whose device holds
// everything fills to 12 and drops the rest), nothing while it is off; and only sound that played
// steers the pacing: the queue deeper than 9 delays each following picture by 20 ms.
TEST_F(PlaybackTest, SoundPlaysWhileOnAndOffSkipsItAndItsPacingNudge) {
  // 18 pictures 40 ms apart; six audio blocks after the 6th, the 12th and the 18th.
  const fs::path p = Make("v2-mpeg4-320x240", 18);
  for (bool soundOn : {true, false}) {
    SCOPED_TRACE(soundOn ? "sound on" : "sound off");
    auto shared = std::make_shared<player_test::TestPcm::Shared>();
    shared->hold = true;
    AudioOutRing ring;
    ASSERT_TRUE(ring.Open(std::make_unique<player_test::TestPcm>(shared)));
    PlayerAudio audio(ring);
    SettableClock clock;
    CollectingSink sink;
    {
      DvrPlayer player({p, &sink, &audio, &clock, dir_.path()});
      player.SetSoundOn(soundOn);
      ASSERT_TRUE(player.StartPlaying().ok);
      ASSERT_TRUE(sink.WaitEnded());
    }
    EXPECT_EQ(ring.Queued(), soundOn ? 12 : 0);
    // 17 gaps of 40 ms; with sound, 6 queued after the 6th picture leave the pacing alone, 12 after
    // the 12th add 20 ms to each of the six after it.
    EXPECT_EQ(clock.SleptMs(), soundOn ? 17 * 40 + 6 * 20 : 17 * 40);
    {
      std::lock_guard lock(shared->mutex);
      shared->hold = false;
    }
    shared->cv.notify_all();
    ring.Close();
  }
}

}  // namespace
}  // namespace dvr
