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

TEST(PaneFrameSlots, PresentFrameHandsBuffersRoundWithoutCopying) {
  PaneFrameSlots slots([](int) {});
  std::vector<uint8_t> frame(4 * 2 * 2, 5);
  const uint8_t* first = frame.data();
  slots.PresentFrame(1, {frame.data(), 4, 2, "cam", false, 1, false}, frame);
  // The slot took the caller's buffer and left its own (empty) one.
  EXPECT_TRUE(frame.empty());
  PaneFrame window;
  ASSERT_TRUE(slots.Take(1, window));
  EXPECT_EQ(window.yuy2.data(), first);
  EXPECT_EQ(window.yuy2, std::vector<uint8_t>(16, 5));
  // A picture smaller than the caller's buffer: the window sees the picture's bytes only.
  frame.assign(6 * 4 * 2, 7);
  const uint8_t* second = frame.data();
  slots.PresentFrame(1, {frame.data(), 2, 2, "cam", false, 2, false}, frame);
  ASSERT_TRUE(slots.Take(1, window));
  EXPECT_EQ(window.yuy2.data(), second);
  EXPECT_EQ(window.yuy2, std::vector<uint8_t>(8, 7));
  // The first buffer went from the window back through the slot to the caller.
  frame.assign(16, 9);
  slots.PresentFrame(1, {frame.data(), 4, 2, "cam", false, 3, false}, frame);
  EXPECT_EQ(frame.data(), first);
  // A picture that is not at the start of the buffer is copied, and the buffer stays.
  std::vector<uint8_t> other(16, 3);
  frame.assign(16, 4);
  slots.PresentFrame(1, {other.data(), 4, 2, "cam", false, 4, false}, frame);
  EXPECT_EQ(frame, std::vector<uint8_t>(16, 4));
  ASSERT_TRUE(slots.Take(1, window));
  EXPECT_EQ(window.yuy2, other);
}

}  // namespace
}  // namespace dvr
