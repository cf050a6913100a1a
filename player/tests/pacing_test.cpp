// Pacing on the clock through the player: a sound device that takes every buffer at once (ALSA's
// null device) does not hurry the pictures.
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/temp_dir.h"
#include "player/dvr_player.h"
#include "player/tests/player_test_support.h"

namespace dvr {
namespace {

namespace fs = std::filesystem;
using player_test::CollectingSink;
using player_test::Play;

TEST(PlayerPacing, ASoundDeviceThatTakesEveryBufferAtOnceDoesNotHurryThePictures) {
  platform::TempDir dir("player-pacing");
  const fs::path p = dir / "sound.dvr";
  ASSERT_EQ(player_test::MakeKind("v2-mpeg4-320x240", p, 100), "");  // 3,960 ms, sound every 6 pictures
  struct Device {
    const char* what;
    std::unique_ptr<PcmOutput> output;
  };
  std::string why;
  std::vector<Device> devices;
  devices.push_back({"a device that takes every buffer at once",
                     std::make_unique<player_test::TestPcm>(std::make_shared<player_test::TestPcm::Shared>())});
  if (auto null = OpenAlsaOutput("null", why)) devices.push_back({"ALSA's null device", std::move(null)});
  for (Device& d : devices) {
    SCOPED_TRACE(d.what);
    AudioOutRing ring;
    ASSERT_TRUE(ring.Open(std::move(d.output)));
    SoundOutput audio(ring);
    SettableClock clock;
    CollectingSink sink;
    sink.CountOnClock(&clock, 5);
    {
      DvrPlayer player({p, &sink, &audio, &clock, dir.path()});
      ASSERT_TRUE(Play(player, sink).ok);
      ASSERT_TRUE(sink.WaitEnded());
    }
    const auto shown = sink.shownAt();
    ASSERT_FALSE(shown.empty());
    EXPECT_GE(shown.back(), 3960 - PlaybackSchedule::kMaxSoundShiftMs);
    EXPECT_LE(shown.back(), 3960);
    ring.Close();
  }
}

}  // namespace
}  // namespace dvr
