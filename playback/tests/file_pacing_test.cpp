// The file rule as tables: speeds, backwards and oversized gaps, the sound-queue nudges, and the
// bounds of each program.
#include <gtest/gtest.h>

#include "playback/pacing.h"

namespace dvr {
namespace {

// One table row: the previous and this record's times, the speed divisor, whether sound has
// played, the sound queue depth (-1 in the rows that have no ring) and the total delay expected in
// ms.
struct DelayCase {
  const char* what;
  std::uint32_t previous;
  std::uint32_t time;
  std::uint32_t divisor;  // 0: half speed
  bool audioSeen;
  int queued;
  int expected;
};

// Turns a row into PacingInput: a divisor of 0 becomes the half flag with divisor 1. PaceFileFrame
// updates `previous` through the reference, and only the total of its delay is compared.
int Delay(const DelayCase& c, FileBounds bounds, std::uint32_t& previous) {
  PacingInput in;
  in.time = c.time;
  in.half = c.divisor == 0;
  in.divisor = c.divisor == 0 ? 1 : c.divisor;
  in.audioSeen = c.audioSeen;
  in.audioQueued = c.queued;
  in.bounds = bounds;
  return PaceFileFrame(in, previous).total();
}

constexpr std::uint32_t kHalf = 0;

// At the player's bounds a gap divided by the speed stays while under 400 ms (399 kept; 400 and an
// hour, even at 16X, become 40), a backwards time gives 40, and a forward wrap of the 32-bit time
// counts as its small gap (0xFFFFFFF0 to 0x20 is 48 ms). Nudges come only at divisor 1 after sound
// has played: a queue under 5 takes 20 off a delay of 20 or more (40 to 20, 20 to 0) or adds a
// third below it (15 to 20); 10 or more adds 20.
TEST(FilePacingTest, PlayerBounds) {
  const DelayCase cases[] = {
      {"first record at time 0 shows at once", 0, 0, 1, false, -1, 0},
      {"normal speed: the gap", 1000, 1040, 1, false, -1, 40},
      {"2X halves", 1000, 1080, 2, false, -1, 40},
      {"4X", 0, 1000, 4, false, -1, 250},
      {"8X", 0, 1000, 8, false, -1, 125},
      {"16X: 1000 ms apart are 62 ms apart", 0, 1000, 16, false, -1, 62},
      {"half speed doubles: 40 -> 80", 1000, 1040, kHalf, false, -1, 80},
      {"half speed: 200 doubled reaches 400 -> 40", 0, 200, kHalf, false, -1, 40},
      {"half speed backwards -> 40", 1040, 1000, kHalf, false, -1, 40},
      {"backwards -> 40", 5000, 4960, 1, false, -1, 40},
      {"backwards at 16X -> 40", 5000, 4960, 16, false, -1, 40},
      {"399 kept", 0, 399, 1, false, -1, 399},
      {"400 -> 40", 0, 400, 1, false, -1, 40},
      {"a gap of an hour -> 40", 0, 3600000, 1, false, -1, 40},
      {"an hour at 16X is still too long -> 40", 0, 3600000, 16, false, -1, 40},
      {"wrap of the 32-bit time forward", 0xFFFFFFF0u, 0x20u, 1, false, -1, 48},
      {"sound starving, d >= 20: 20 less", 0, 40, 1, true, 4, 20},
      {"sound starving, d < 20: a third more", 0, 15, 1, true, 0, 20},
      {"sound starving at exactly 20: nothing left", 0, 20, 1, true, 0, 0},
      {"sound queue in range: unchanged", 0, 40, 1, true, 5, 40},
      {"sound queue in range at 9", 0, 40, 1, true, 9, 40},
      {"sound queue too deep: 20 more", 0, 40, 1, true, 10, 60},
      {"backwards, then nudged", 100, 50, 1, true, 12, 60},
      {"no nudge before sound has played", 0, 40, 1, false, 12, 40},
      {"no nudge without a ring", 0, 40, 1, true, -1, 40},
      {"no nudge at 2X", 0, 80, 2, true, 12, 40},
      {"no nudge at half speed", 0, 40, kHalf, true, 0, 80},
  };
  // Each row starts from its own previous time, and the record's time must be handed on even when
  // the gap was replaced by 40, as with a backwards record.
  for (const DelayCase& c : cases) {
    std::uint32_t previous = c.previous;
    EXPECT_EQ(Delay(c, FileBounds::Player, previous), c.expected) << c.what;
    EXPECT_EQ(previous, c.time) << c.what << ": the record's time becomes the previous time";
  }
}

// The viewer's bounds keep a gap of exactly 400 ms and differ at a starving queue: 20 gains a
// third (26) and 21 loses 20 (1), where the player's take 20 to 0.
TEST(FilePacingTest, ViewerBounds) {
  const DelayCase cases[] = {
      {"40 ms apart at 2X are 20 ms apart", 1000, 1040, 2, false, -1, 20},
      {"3X divides too", 0, 120, 3, false, -1, 40},
      {"a gap of 500 ms -> 40", 0, 500, 1, false, -1, 40},
      {"a gap of exactly 400 ms is kept", 0, 400, 1, false, -1, 400},
      {"sound starving: 20 -> 26", 0, 20, 1, true, 3, 26},
      {"sound starving: 21 -> 1", 0, 21, 1, true, 3, 1},
      {"a time going backwards -> 40", 500, 460, 1, false, -1, 40},
      {"sound starving: 40 -> 20", 0, 40, 1, true, 3, 20},
      {"sound starving: 15 -> 20", 0, 15, 1, true, 3, 20},
      {"sound queue full: 40 -> 60", 0, 40, 1, true, 10, 60},
      {"no nudge when fast", 0, 80, 2, true, 3, 40},
  };
  for (const DelayCase& c : cases) {
    std::uint32_t previous = c.previous;
    EXPECT_EQ(Delay(c, FileBounds::Viewer, previous), c.expected) << c.what;
    EXPECT_EQ(previous, c.time) << c.what;
  }
}

// What the division by the speed cuts off a whole ms is handed on, so that the schedule keeps the
// exact time; a gap replaced by 40 ms has none.
TEST(FilePacingTest, TheFractionTheSpeedCutsOffIsKept) {
  // gap is the whole ms and fractionUs the remainder in microseconds: 1000 / 16 = 62.5 gives 62
  // and 500.
  const struct {
    const char* what;
    std::uint32_t previous, time;
    std::uint32_t divisor;  // 0: half speed
    int gap, fractionUs;
  } cases[] = {
      {"16X: 40 ms are 2.5", 0, 40, 16, 2, 500},
      {"16X: 1000 ms are 62.5", 0, 1000, 16, 62, 500},
      {"2X: 41 ms are 20.5", 0, 41, 2, 20, 500},
      {"normal speed: whole", 0, 40, 1, 40, 0},
      {"half speed: whole", 0, 41, kHalf, 82, 0},
      {"backwards at 16X -> 40, whole", 5000, 4960, 16, 40, 0},
      {"16X: 6401 ms are 400.06, too long -> 40, whole", 0, 6401, 16, 40, 0},
  };
  for (const auto& c : cases) {
    std::uint32_t previous = c.previous;
    PacingInput in;
    in.time = c.time;
    in.half = c.divisor == 0;
    in.divisor = c.divisor == 0 ? 1 : c.divisor;
    const PacedDelay d = PaceFileFrame(in, previous);
    EXPECT_EQ(d.gap, c.gap) << c.what;
    EXPECT_EQ(d.gapFractionUs, c.fractionUs) << c.what;
  }
}

}  // namespace
}  // namespace dvr
