#include "playback/pacing.h"

#include <gtest/gtest.h>

namespace dvr {
namespace {

TEST(FramePacer, DelaysFollowTheGapAndShrinkWhileRecordsPileUp) {
  struct Case {
    uint32_t previous, t;
    int queued, want;
  } cases[] = {
      {1000, 1040, 0, 40},   {1000, 1050, 8, 40},  // 31-60 less 10
      {1000, 2000, 3, 40},   {1000, 2000, 8, 30},  // a jump counts as 40
      {1000, 1000, 0, 40},   {2000, 1000, 0, 40},  // no gap, time went back
      {1000, 1400, 0, 400},  {1000, 1400, 6, 370}, {1000, 1080, 6, 60},
      {1000, 1061, 5, 61},   {1000, 1031, 6, 21},  {1000, 1030, 6, 30},
  };
  for (const auto& c : cases) {
    FramePacer pacer;
    // This call only sets the previous time; its delay is not checked.
    pacer.FrameDelay(c.previous, 0);
    EXPECT_EQ(pacer.FrameDelay(c.t, c.queued), c.want) << c.previous << " -> " << c.t << " queued " << c.queued;
  }
}

}  // namespace
}  // namespace dvr
