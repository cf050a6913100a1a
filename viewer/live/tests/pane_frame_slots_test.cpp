#include "viewer/live/pane_frame_slots.h"

#include <gtest/gtest.h>

#include <vector>

namespace dvr {
namespace {

TEST(PaneFrameSlots, LatestPictureWinsAndOneRepaintIsAskedUntilTaken) {
  std::vector<int> repaints;
  PaneFrameSlots slots([&](int pane) { repaints.push_back(pane); });
  std::vector<uint8_t> a(4 * 2 * 2, 1), b(4 * 2 * 2, 2);
  slots.Present(3, {a.data(), 4, 2, "cam", true, 77, false});
  slots.Present(3, {b.data(), 4, 2, "cam", true, 78, false});
  EXPECT_EQ(repaints, std::vector<int>{3});
  PaneFrame got;
  ASSERT_TRUE(slots.Take(3, got));
  EXPECT_EQ(got.yuy2, b);
  EXPECT_EQ(got.date_time, 78u);
  EXPECT_EQ(got.caption, "cam");
  EXPECT_TRUE(got.recording);
  EXPECT_FALSE(slots.Take(3, got));
  slots.ChannelStopped(3);
  EXPECT_EQ(repaints.size(), 2u);
  ASSERT_TRUE(slots.Take(3, got));
  EXPECT_TRUE(got.stopped);
  slots.Present(36, {a.data(), 4, 2, "", false, 0, false});  // no such pane: ignored
  EXPECT_FALSE(slots.Take(-1, got));
}

}  // namespace
}  // namespace dvr
