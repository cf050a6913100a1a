// The stream rule as a table: the gap, its bounds, CIF's fixed wait and the sound-queue nudges.
#include <gtest/gtest.h>

#include "playback/pacing.h"

namespace dvr {
namespace {

// The stream rule keeps gaps up to 400 ms and gives 40 for a longer, zero or backwards gap; unlike
// the file rule, it reads a forward wrap of the 32-bit time as a jump back. CIF rows always give
// kCifStreamDelayMs, even with a queue. With 3 or 4 queued, a delay of 20 gains a third and a
// longer one loses 20; 10 queued adds 20.
TEST(StreamPacingTest, Table) {
  const struct {
    const char* what;
    std::uint32_t previous, time;
    bool cif;
    int queued;
    int expected;
  } cases[] = {
      {"the gap", 1000, 1040, false, -1, 40},
      {"400 kept", 0, 400, false, -1, 400},
      {"401 -> 40", 0, 401, false, -1, 40},
      {"no gap -> 40", 1000, 1000, false, -1, 40},
      {"backwards -> 40", 2000, 1000, false, -1, 40},
      {"a forward wrap of the 32-bit time is a long jump back -> 40", 0xFFFFFFF0u, 0x20u, false, -1, 40},
      {"CIF: 80 whatever the gap", 1000, 1040, true, -1, kCifStreamDelayMs},
      {"CIF: no nudge", 1000, 1040, true, 0, kCifStreamDelayMs},
      {"sound starving: 40 -> 20", 0, 40, false, 3, 20},
      {"sound starving: 20 -> 26", 0, 20, false, 3, 26},
      {"sound starving: 21 -> 1", 0, 21, false, 4, 1},
      {"sound queue in range", 0, 40, false, 9, 40},
      {"sound queue too deep: 40 -> 60", 0, 40, false, 10, 60},
  };
  // Each row starts from its own previous time, which must become the record's time even when the
  // gap is replaced.
  for (const auto& c : cases) {
    std::uint32_t previous = c.previous;
    StreamPacingInput in;
    in.time = c.time;
    in.cif = c.cif;
    in.audioQueued = c.queued;
    EXPECT_EQ(PaceStreamFrame(in, previous), c.expected) << c.what;
    EXPECT_EQ(previous, c.time) << c.what << ": the record's time becomes the previous time";
  }
}

}  // namespace
}  // namespace dvr
