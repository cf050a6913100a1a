// ComputeFrameDelay as a table: speeds, backwards and oversized gaps, and the sound-queue nudges.
#include <gtest/gtest.h>

#include "player/frame_delay.h"
#include "player/player_state.h"

namespace dvr {
namespace {

// One row holds the previous and current record times, the speed word, whether sound has played,
// the sound queue's depth (-1 where there is no ring), and the expected delay in ms.
struct DelayCase {
  const char* what;
  std::uint32_t previous;
  std::uint32_t time;
  std::int32_t speed;
  bool audioSeen;
  int queued;
  int expected;
};

TEST(ComputeFrameDelayTest, Table) {
  // At 16X, 1000 / 16 = 62.5 gives 62. The time wrapping from 0xFFFFFFF0 to 0x20 is 16 + 32 = 48
  // ms forward. Gaps of 400 ms or more, and backward gaps, become 40. Half speed doubles first, so
  // 200 becomes 400 and then 40. Sound nudges apply only at normal speed once sound has played:
  // starving (4 or 0 queued), 40 loses 20 and 15 gains a third to 20; at 5 and 9 nothing changes;
  // at 10 and 12, 20 is added.
  const DelayCase cases[] = {
      {"first record at time 0 shows at once", 0, 0, kSpeedNormal, false, -1, 0},
      {"normal speed: the gap", 1000, 1040, kSpeedNormal, false, -1, 40},
      {"2X halves", 1000, 1080, kSpeed2X, false, -1, 40},
      {"4X", 0, 1000, kSpeed4X, false, -1, 250},
      {"8X", 0, 1000, kSpeed8X, false, -1, 125},
      {"16X: 1000 ms apart are 62 ms apart", 0, 1000, kSpeed16X, false, -1, 62},
      {"half speed doubles: 40 -> 80", 1000, 1040, kSpeedHalf, false, -1, 80},
      {"half speed: 200 doubled reaches 400 -> 40", 0, 200, kSpeedHalf, false, -1, 40},
      {"half speed backwards -> 40", 1040, 1000, kSpeedHalf, false, -1, 40},
      {"backwards -> 40", 5000, 4960, kSpeedNormal, false, -1, 40},
      {"backwards at 16X -> 40", 5000, 4960, kSpeed16X, false, -1, 40},
      {"399 kept", 0, 399, kSpeedNormal, false, -1, 399},
      {"400 -> 40", 0, 400, kSpeedNormal, false, -1, 40},
      {"a gap of an hour -> 40", 0, 3600000, kSpeedNormal, false, -1, 40},
      {"an hour at 16X is still too long -> 40", 0, 3600000, kSpeed16X, false, -1, 40},
      {"unknown speed counts as normal", 0, 40, 7, false, -1, 40},
      {"wrap of the 32-bit time forward", 0xFFFFFFF0u, 0x20u, kSpeedNormal, false, -1, 48},
      {"sound starving, d >= 20: 20 less", 0, 40, kSpeedNormal, true, 4, 20},
      {"sound starving, d < 20: a third more", 0, 15, kSpeedNormal, true, 0, 20},
      {"sound queue in range: unchanged", 0, 40, kSpeedNormal, true, 5, 40},
      {"sound queue in range at 9", 0, 40, kSpeedNormal, true, 9, 40},
      {"sound queue too deep: 20 more", 0, 40, kSpeedNormal, true, 10, 60},
      {"backwards, then nudged", 100, 50, kSpeedNormal, true, 12, 60},
      {"no nudge before sound has played", 0, 40, kSpeedNormal, false, 12, 40},
      {"no nudge without a ring", 0, 40, kSpeedNormal, true, -1, 40},
      {"no nudge at 2X", 0, 80, kSpeed2X, true, 12, 40},
      {"no nudge at half speed", 0, 40, kSpeedHalf, true, 0, 80},
  };
  for (const DelayCase& c : cases) {
    // A copy, because ComputeFrameDelay updates the previous time through its reference; the
    // second check expects it to hold the record's time afterwards.
    std::uint32_t previous = c.previous;
    FrameDelayInput in;
    in.time = c.time;
    in.speed = c.speed;
    in.audioSeen = c.audioSeen;
    in.audioQueued = c.queued;
    EXPECT_EQ(ComputeFrameDelay(in, previous), c.expected) << c.what;
    EXPECT_EQ(previous, c.time) << c.what << ": the record's time becomes the previous time";
  }
}

// What the division by the speed cuts off a whole ms is handed on, so that the schedule keeps the
// exact time; a gap replaced by 40 ms has none.
TEST(ComputeFrameDelayTest, TheFractionTheSpeedCutsOffIsKept) {
  const struct {
    const char* what;
    std::uint32_t previous, time;
    std::int32_t speed;
    int gap, fractionUs;
  } cases[] = {
      {"16X: 40 ms are 2.5", 0, 40, kSpeed16X, 2, 500},
      {"16X: 1000 ms are 62.5", 0, 1000, kSpeed16X, 62, 500},
      {"2X: 41 ms are 20.5", 0, 41, kSpeed2X, 20, 500},
      {"normal speed: whole", 0, 40, kSpeedNormal, 40, 0},
      {"half speed: whole", 0, 41, kSpeedHalf, 82, 0},
      {"backwards at 16X -> 40, whole", 5000, 4960, kSpeed16X, 40, 0},
      {"16X: 6401 ms are 400.06, too long -> 40, whole", 0, 6401, kSpeed16X, 40, 0},
  };
  for (const auto& c : cases) {
    std::uint32_t previous = c.previous;
    FrameDelayInput in;
    in.time = c.time;
    in.speed = c.speed;
    // FrameDelayParts splits the divided gap into whole ms and the rest in microseconds: 2X on 41
    // ms is 20.5, giving a gap of 20 and 500 us. At 16X, 6401 / 16 = 400.06 reaches 400, so it
    // becomes 40 with no fraction.
    const PacedDelay d = FrameDelayParts(in, previous);
    EXPECT_EQ(d.gap, c.gap) << c.what;
    EXPECT_EQ(d.gapFractionUs, c.fractionUs) << c.what;
  }
}

}  // namespace
}  // namespace dvr
