// Playing generated recordings headless: the pictures of every decoder path against dvrtool
// decode, pacing at the chosen speed on the settable clock, single steps, the end of the file,
// sound and the mute switch.
#include <gtest/gtest.h>

#include <thread>

#include "decoding/tests/reference_decode.h"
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
using player_test::Play;

class PlaybackTest : public ::testing::Test {
 protected:
  fs::path Make(const std::string& kind, int frames = 0) {
    const fs::path p = dir_ / (kind + ".dvr");
    const std::string error = player_test::MakeKind(kind, p, frames);
    EXPECT_EQ(error, "");
    return p;
  }
  std::unique_ptr<DvrPlayer> Player(const fs::path& p, SoundOutput* audio = nullptr) {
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
    VideoCodec decoder;
  } cases[] = {
      {"v2-h264", VideoCodec::kH264},  // H.264 at a sub-stream size: its pictures decide, not its width
      {"v2-h264-1920x1080", VideoCodec::kH264},
      {"v2-mpeg4-320x240", VideoCodec::kXvid},
      {"v2-mpeg4-704x576", VideoCodec::kXvid},
      {"v2-mpeg4-432x240", VideoCodec::kXvid},
      // Streams with B-pictures: the pictures their decoders hold back show at the end of the file.
      {"v2-h264-bframes", VideoCodec::kH264},
      {"v2-mpeg4-bframes", VideoCodec::kXvid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const fs::path p = Make(c.kind);
    CollectingSink sink;
    PlayerSetup setup{p, &sink, nullptr, &clock_, dir_.path()};
    DvrPlayer player(setup);
    const PlayerOpenResult opened = Play(player, sink);
    ASSERT_TRUE(opened.ok) << opened.error;
    EXPECT_EQ(opened.decoder, c.decoder);
    ASSERT_TRUE(sink.WaitEnded());
    EXPECT_EQ(player.state(), PlayerState::Stopped);
    const auto expected = player_test::DvrtoolFrames(p, dir_.path(), opened.headWidth, opened.headHeight);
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
    const PlayerOpenResult opened = Play(player, sink);
    const int tool = player_test::RunDvrtool("decode '" + p.string() + "' '" + (dir_ / "out.yuy2").string() + "'");
    if (tool == 3) {  // this build has no such decoder
      EXPECT_FALSE(opened.ok);
      EXPECT_NE(opened.error.find("missing"), std::string::npos) << opened.error;
      EXPECT_EQ(player.state(), PlayerState::Stopped);
      EXPECT_EQ(sink.pictureCount(), 0u);
    } else {
      ASSERT_TRUE(opened.ok) << opened.error;
      ASSERT_TRUE(sink.WaitEnded());
      const auto expected = player_test::DvrtoolFrames(p, dir_.path(), opened.headWidth, opened.headHeight);
      EXPECT_TRUE(sink.frames() == expected);
    }
  }
}

// A sink that takes no picture while playing (a window busy drawing, or playing fast) still gets
// the picture the player stands at: the file's last at its end, the paused one at a pause. Every
// picture before it was decoded, or those built on it would be wrong.
TEST_F(PlaybackTest, PicturesTheSinkIsNotReadyForAreDecodedAndTheLatestIsShown) {
  for (const char* kind : {"v2-h264", "v2-mpeg4-704x576", "v1-mpeg4"}) {
    SCOPED_TRACE(kind);
    const fs::path p = Make(kind, 12);
    // What a sink that takes every picture gets, by record time.
    CollectingSink every;
    {
      DvrPlayer player({p, &every, nullptr, &clock_, dir_.path()});
      const PlayerOpenResult opened = Play(player, every);
      ASSERT_TRUE(opened.ok) << opened.error;  // every build has every decoder
      ASSERT_TRUE(every.WaitEnded());
    }
    const auto frames = every.frames();
    const auto times = every.times();
    ASSERT_GE(frames.size(), 3u);
    const auto shownAt = [&](std::uint32_t time) {
      for (std::size_t i = frames.size(); i-- > 0;)
        if (times[i] == time) return frames[i];
      return player_test::Frame{};
    };

    CollectingSink atEnd;
    atEnd.SetReady(false);
    {
      DvrPlayer player({p, &atEnd, nullptr, &clock_, dir_.path()});
      ASSERT_TRUE(Play(player, atEnd).ok);
      ASSERT_TRUE(atEnd.WaitEnded());
    }
    // The latest picture decoded, and any the decoder held back until the end: the same last
    // pictures a sink taking every one gets.
    const auto last = atEnd.frames();
    ASSERT_GE(last.size(), 1u);
    ASSERT_LE(last.size(), 2u) << "only the pictures at the end";
    for (std::size_t i = 0; i < last.size(); ++i)
      EXPECT_TRUE(last[i] == frames[frames.size() - last.size() + i]) << "picture " << i << " from the end";

    // Paused while it waits for the second picture: that record's picture is shown, at the
    // player's position.
    HoldingClock clock;
    CollectingSink paused;
    paused.SetReady(false);
    DvrPlayer player({p, &paused, nullptr, &clock, dir_.path()});
    clock.HoldNextSleep();
    ASSERT_TRUE(Play(player, paused).ok);
    ASSERT_TRUE(clock.WaitHeld());
    player.Pause();
    clock.Release();
    ASSERT_TRUE(paused.WaitPictures(1));
    ASSERT_EQ(paused.pictureCount(), 1u);
    EXPECT_EQ(paused.times()[0], player.GetPlayPosition());
    EXPECT_TRUE(paused.frames()[0] == shownAt(paused.times()[0]));
  }
}

// 12 pictures 40 ms apart: the first shows at once, then the speed in force paces the rest, each at
// exactly that speed (11 gaps at 16X are 27.5 ms; a gap cut to whole ms, 2, would play 20X).
TEST_F(PlaybackTest, PacingFollowsTheSpeedOnTheSetClock) {
  const fs::path p = Make("v2-mpeg4-704x576", 12);
  const struct {
    std::int32_t speed;
    std::int64_t sleptAfterFirst;  // 11 gaps of 40 ms, the last picture due at the whole ms before
  } cases[] = {{kSpeedNormal, 440}, {kSpeed2X, 220}, {kSpeed4X, 110}, {kSpeed8X, 55}, {kSpeed16X, 27}, {kSpeedHalf, 880}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.speed);
    SettableClock clock;
    CollectingSink sink;
    sink.SetGate(1);
    DvrPlayer player({p, &sink, nullptr, &clock, dir_.path()});
    ASSERT_TRUE(Play(player, sink).ok);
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
    sink.CountOnClock(&clock, 0);
    DvrPlayer player({p, &sink, nullptr, &clock, dir_.path()});
    ASSERT_TRUE(Play(player, sink).ok);
    ASSERT_TRUE(sink.WaitEnded());
    const auto stamps = sink.shownAt();
    ASSERT_EQ(stamps.size(), std::size_t(fixtures::FindFixtureKind(kind)->plan.frames));
    for (std::size_t i = 1; i < stamps.size(); ++i) EXPECT_EQ(stamps[i] - stamps[i - 1], 40) << "picture " << i;
  }
}

TEST_F(PlaybackTest, StepShowsOneRecordAndAnAudioStepShowsNoPicture) {
  // Records: six pictures 40 ms apart, six audio blocks at the time of the sixth, six pictures ...
  const fs::path p = Make("v2-mpeg4-320x240");
  sink_.SetGate(1);
  auto player = Player(p);
  ASSERT_TRUE(Play(*player, sink_).ok);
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
  ASSERT_TRUE(Play(*player, sink_).ok);
  ASSERT_TRUE(sink_.WaitEnded());
  EXPECT_EQ(player->state(), PlayerState::Stopped);
  const auto first = sink_.frames();
  ASSERT_FALSE(first.empty());
  ASSERT_TRUE(Play(*player, sink_).ok);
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
  ASSERT_TRUE(Play(*player, sink_).ok);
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
    SoundOutput audio(ring);
    SettableClock clock;
    CollectingSink sink;
    {
      DvrPlayer player({p, &sink, &audio, &clock, dir_.path()});
      player.SetSoundOn(soundOn);
      ASSERT_TRUE(Play(player, sink).ok);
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

// A file cut from a two-stream channel: its head gives the sub stream's size, and the player shows
// the main stream's pictures whole, at their own size, near the pictures that were coded.
TEST_F(PlaybackTest, TwoStreamFilesShowTheMainStreamsWholePictures) {
  const struct {
    const char* kind;
    VideoCodec decoder;
    int width, height;
  } cases[] = {
      {"v2-h264-dual", VideoCodec::kH264, 1920, 1080},
      {"v2-h264-dual", VideoCodec::kH264, 1280, 720},  // the pictures say their size, not the head
      {"v2-mpeg4-432x240-dual", VideoCodec::kXvid, 1280, 720},
      {"v2-mpeg4-320x240-dual", VideoCodec::kXvid, 960, 720},
  };
  constexpr int kPictures = 6;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.width));
    fixtures::RecordingPlan plan = fixtures::WithFrames(fixtures::FindFixtureKind(c.kind)->plan, kPictures);
    plan.mainWidth = c.width;
    plan.mainHeight = c.height;
    const fixtures::FixtureRecording rec = fixtures::BuildRecording(plan);
    ASSERT_TRUE(rec.ok()) << rec.error;
    const fs::path p = dir_ / (std::string(c.kind) + std::to_string(c.width) + ".dvr");
    ASSERT_EQ(fixtures::WriteRecordingFile(p, rec), DvrError::None);
    CollectingSink sink;
    DvrPlayer player({p, &sink, nullptr, &clock_, dir_.path()});
    const PlayerOpenResult opened = Play(player, sink);
    ASSERT_TRUE(opened.ok) << opened.error;
    EXPECT_EQ(opened.stream, RECORD_VIDEO);
    EXPECT_EQ(opened.decoder, c.decoder);
    ASSERT_TRUE(sink.WaitEnded());
    const auto frames = sink.frames();
    ASSERT_FALSE(frames.empty());
    for (const auto& size : sink.sizes()) EXPECT_EQ(size, std::make_pair(c.width, c.height));
    // Each picture is one of the main stream's, whole; the last is its last. The source pictures
    // are made once per case, not once per comparison.
    std::vector<player_test::Frame> sources;
    for (int k = 0; k < kPictures; ++k) sources.push_back(player_test::SourcePicture(c.width, c.height, k));
    for (std::size_t i = 0; i < frames.size(); ++i) {
      double best = 0;
      for (const auto& source : sources) best = std::max(best, testing_support::PsnrDb(frames[i], source));
      EXPECT_GT(best, 30.0) << "picture " << i;
    }
    EXPECT_GT(testing_support::PsnrDb(frames.back(), sources.back()), 30.0);
  }
}

// A stream that does not decode shows the other: here the main stream's records are damaged.
TEST_F(PlaybackTest, ATwoStreamFileWhoseMainStreamDoesNotDecodeShowsItsSubStream) {
  fixtures::RecordingPlan plan = fixtures::FindFixtureKind("v2-h264-dual")->plan;
  plan.frames = plan.mainFrames = 6;
  fixtures::FixtureRecording rec = fixtures::BuildRecording(plan);
  ASSERT_TRUE(rec.ok()) << rec.error;
  for (auto& r : rec.records)
    if (r.header.type() == RECORD_VIDEO) std::fill(r.payload.begin(), r.payload.end(), std::uint8_t(0x5A));
  const fs::path p = dir_ / "main-damaged.dvr";
  ASSERT_EQ(fixtures::WriteRecordingFile(p, rec), DvrError::None);
  CollectingSink sink;
  DvrPlayer player({p, &sink, nullptr, &clock_, dir_.path()});
  const PlayerOpenResult opened = Play(player, sink);
  ASSERT_TRUE(opened.ok) << opened.error;
  EXPECT_EQ(opened.stream, RECORD_SUB_VIDEO);
  ASSERT_TRUE(sink.WaitEnded());
  ASSERT_FALSE(sink.frames().empty());
  for (const auto& size : sink.sizes()) EXPECT_EQ(size, std::make_pair(352, 288));
  EXPECT_GT(testing_support::PsnrDb(sink.frames().back(), player_test::SourcePicture(352, 288, 5)), 30.0);
}

// A file that plays but gives no picture says so: once its shown stream has played a few seconds
// of record time without one, or at its end.
TEST_F(PlaybackTest, AFileThatShowsNoPictureSaysSo) {
  const struct {
    const char* kind;
    int frames;
    std::int64_t toldAt;  // on the paced clock; -1: never
  } cases[] = {
      {"compact-tag", 150, DvrPlayer::kNoPictureAfterMs},  // 6 s the compact decoder cannot decode
      {"compact-tag", 12, 440},                             // shorter than that: at its end
      {"v2-h264", 150, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.frames));
    const fs::path p = Make(c.kind, c.frames);
    SettableClock clock;
    CollectingSink sink;
    sink.CountOnClock(&clock, 0);
    DvrPlayer player({p, &sink, nullptr, &clock, dir_.path()});
    ASSERT_TRUE(Play(player, sink).ok);
    ASSERT_TRUE(sink.WaitEnded());
    EXPECT_EQ(sink.noPictures(), c.toldAt < 0 ? 0 : 1);
    EXPECT_EQ(sink.noPictureAt(), c.toldAt);
    EXPECT_EQ(sink.pictureCount() == 0, c.toldAt >= 0);
  }
}

// H.264 files of layouts no frame holds (High 4:2:2, High 10, High 4:4:4) show no picture and say
// so at their end, as any file whose pictures do not decode.
TEST_F(PlaybackTest, H264LayoutsThatDoNotConvertSayTheyShowNoPicture) {
  for (const auto layout : fixtures::kUnshownH264Layouts) {
    SCOPED_TRACE(int(layout));
    const fs::path p = dir_ / "layout.dvr";
    ASSERT_EQ(fixtures::WriteRecordingFile(p, fixtures::BuildRecording(fixtures::H264LayoutPlan(layout, 352, 288))),
              DvrError::None);
    CollectingSink sink;
    DvrPlayer player({p, &sink, nullptr, &clock_, dir_.path()});
    ASSERT_TRUE(Play(player, sink).ok);
    ASSERT_TRUE(sink.WaitEnded());
    EXPECT_EQ(sink.noPictures(), 1);
    EXPECT_EQ(sink.noPictureRefusals(), std::vector<Refusal>{Refusal::kH264Format});
    EXPECT_EQ(sink.pictureCount(), 0);
  }
}

// A stream whose pictures the decoder refuses says what was refused, once: with NoPicture when no
// picture shows, else on its own (B-pictures, which the codec library shows as the picture before).
TEST_F(PlaybackTest, RefusedStreamsSayWhatWasRefused) {
  const struct {
    const char* kind;
    Refusal why;
    bool pictures;
  } cases[] = {
      {"v1-mpeg4-qpel", Refusal::kQuarterPel, false},
      {"v1-mpeg4-interlaced", Refusal::kInterlace, false},
      {"v1-mpeg4-mpeg-quant", Refusal::kMpegQuantisation, false},
      {"v1-mpeg4-partitioned", Refusal::kDataPartitioning, false},
      {"v1-mpeg4-no-layer-header", Refusal::kNoStreamHeader, false},
      {"v1-mpeg4-bframes", Refusal::kBPictures, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const fs::path p = Make(c.kind);
    CollectingSink sink;
    DvrPlayer player({p, &sink, nullptr, &clock_, dir_.path()});
    ASSERT_TRUE(Play(player, sink).ok);
    ASSERT_TRUE(sink.WaitEnded());
    EXPECT_EQ(sink.pictureCount() > 0, c.pictures);
    EXPECT_EQ(sink.noPictureRefusals(), c.pictures ? std::vector<Refusal>{} : std::vector<Refusal>{c.why});
    EXPECT_EQ(sink.refusals(), c.pictures ? std::vector<Refusal>{c.why} : std::vector<Refusal>{});
  }
}

// The file is opened on the reader's thread, never on the caller's (the window's).
TEST_F(PlaybackTest, TheFileIsOpenedOffTheCallersThread) {
  for (const fs::path& p : {Make("v2-h264"), dir_ / "missing.dvr"}) {
    CollectingSink sink;
    DvrPlayer player({p, &sink, nullptr, &clock_, dir_.path()});
    player.StartPlaying();
    sink.WaitOpened(0);
    EXPECT_NE(sink.openThread(), std::this_thread::get_id()) << p;
  }
}

// Stop and play again at once: the new session opens the file from its start, and the session
// that was stopped ends without posting the end of the file.
TEST_F(PlaybackTest, PlayRightAfterStopStartsAgainFromTheStart) {
  const fs::path p = Make("v2-mpeg4-704x576", 12);
  sink_.SetGate(3);
  auto player = Player(p);
  ASSERT_TRUE(Play(*player, sink_).ok);
  ASSERT_TRUE(sink_.WaitAtGate());
  player->RequestStop();
  player->StartPlaying();
  sink_.ReleaseGate();
  ASSERT_TRUE(sink_.WaitEnded());
  EXPECT_EQ(sink_.opens(), 2u);
  const auto times = sink_.times();
  ASSERT_EQ(times.size(), 3u + 12u);
  EXPECT_EQ(times[3], 0u) << "the second session starts at the first picture";
  for (int i = 0; i < 5000 && sink_.ended() < 1; ++i) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(sink_.ended(), 1);
}

// A session stopped and replaced while it shows the pictures its decoder held back at the end:
// its end is not posted (the window would stop the new session's playing), the new one's is.
TEST_F(PlaybackTest, TheEndOfAReplacedSessionIsNotPosted) {
  const fs::path p = Make("v2-h264", 12);  // the last picture comes out at the end of the file
  sink_.SetGate(12);
  auto player = Player(p);
  ASSERT_TRUE(Play(*player, sink_).ok);
  ASSERT_TRUE(sink_.WaitAtGate());
  player->RequestStop();
  player->StartPlaying();
  sink_.ReleaseGate();
  ASSERT_TRUE(sink_.WaitPictures(24));
  ASSERT_TRUE(sink_.WaitEnded());
  player.reset();  // the reader has said all it will
  EXPECT_EQ(sink_.ended(), 1);
}

// Stepping through a two-stream file: the other stream's records pass within the step, so every
// step shows one new picture of the shown stream.
TEST_F(PlaybackTest, EveryStepThroughATwoStreamFileShowsOneNewPicture) {
  fixtures::RecordingPlan plan = fixtures::FindFixtureKind("v2-mpeg4-320x240-dual")->plan;
  plan.frames = plan.mainFrames = 6;
  plan.audioEvery = 0;
  const fixtures::FixtureRecording rec = fixtures::BuildRecording(plan);
  ASSERT_TRUE(rec.ok()) << rec.error;
  const fs::path p = dir_ / "dual-steps.dvr";
  ASSERT_EQ(fixtures::WriteRecordingFile(p, rec), DvrError::None);
  sink_.SetGate(1);
  auto player = Player(p);
  const PlayerOpenResult opened = Play(*player, sink_);
  ASSERT_TRUE(opened.ok) << opened.error;
  ASSERT_EQ(opened.stream, RECORD_VIDEO);
  ASSERT_TRUE(sink_.WaitAtGate());
  player->Pause();
  sink_.ReleaseGate();
  for (int step = 1; step <= 5; ++step) {
    const std::size_t before = sink_.pictureCount();
    player->Step();
    ASSERT_TRUE(WaitPaused(*player)) << step;
    ASSERT_EQ(sink_.pictureCount(), before + 1) << "step " << step;
    const auto [width, height] = sink_.sizes().back();
    EXPECT_GT(testing_support::PsnrDb(sink_.frames().back(), player_test::SourcePicture(width, height, step)), 30.0)
        << "step " << step << ": the main stream's next picture";
  }
  player->RequestStop();
}

}  // namespace
}  // namespace dvr
