// The player's speed words on the file pacing rule: the speed each gives, and the player's bounds.
#include <gtest/gtest.h>

#include "player/player_state.h"

namespace dvr {
namespace {

TEST(SpeedPacingTest, EachSpeedWordPacesAtItsSpeed) {
  const struct {
    const char* what;
    std::int32_t speed;
    std::uint32_t gapMs;
    int expected;
  } cases[] = {
      {"normal: the gap", kSpeedNormal, 40, 40},
      {"2X halves", kSpeed2X, 80, 40},
      {"4X", kSpeed4X, 1000, 250},
      {"8X", kSpeed8X, 1000, 125},
      {"16X: 1000 ms apart are 62 ms apart", kSpeed16X, 1000, 62},
      {"half speed doubles: 40 -> 80", kSpeedHalf, 40, 80},
      {"an unknown word counts as normal", 7, 40, 40},
      {"the player's bounds: 400 -> 40", kSpeedNormal, 400, 40},
  };
  for (const auto& c : cases) {
    std::uint32_t previous = 1000;
    PacingInput in = PacingForSpeed(c.speed);
    in.time = 1000 + c.gapMs;
    EXPECT_EQ(PaceFileFrame(in, previous).total(), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace dvr
