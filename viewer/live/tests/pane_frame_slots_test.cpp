#include "viewer/live/pane_frame_slots.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdlib>
#include <new>
#include <vector>

// Allocations made on a thread that counts them (PicturesHandedRoundCostNoAllocation), and the
// bytes held by what this thread's tests allocated. Every other allocation of this program passes
// straight through.
namespace {
thread_local bool g_counting = false;
thread_local long g_allocations = 0;
thread_local long g_held_bytes = 0;
}  // namespace

void* operator new(std::size_t bytes) {
  if (g_counting) ++g_allocations;
  if (void* p = std::malloc(bytes ? bytes : 1)) {
    g_held_bytes += long(malloc_usable_size(p));
    return p;
  }
  throw std::bad_alloc();
}
// These deletes free what the new above took from malloc; the compiler, seeing them inlined
// after a new, takes the pair for a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
  if (p) g_held_bytes -= long(malloc_usable_size(p));
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
#pragma GCC diagnostic pop

namespace dvr {
namespace {

// Two pictures that arrive before the window takes one are both shown, oldest first; a third
// drops the oldest, so the window is never more than one picture behind.
TEST(PaneFrameSlots, PicturesAreTakenOldestFirstAndOneRepaintIsAskedUntilTaken) {
  int repaints = 0;
  PaneFrameSlots slots([&] { ++repaints; });
  std::vector<uint8_t> a(4 * 2 * 2, 1), b(4 * 2 * 2, 2);
  slots.Present(3, {a.data(), 4, 2, "cam", false, 77, false});
  slots.Present(3, {b.data(), 4, 2, "cam", true, 78, false});
  // Another pane while the request is outstanding: the same request covers it.
  slots.Present(5, {a.data(), 4, 2, "cam5", false, 79, false});
  EXPECT_EQ(repaints, 1);
  std::vector<PaneFrame> window(PaneFrameSlots::kPaneCount);
  EXPECT_EQ(slots.TakeFresh(window), (uint64_t(1) << 3) | (uint64_t(1) << 5));
  EXPECT_EQ(window[3].yuy2, a);
  EXPECT_EQ(window[3].date_time, 77u);
  EXPECT_FALSE(window[3].recording);
  EXPECT_EQ(window[5].caption, "cam5");
  EXPECT_EQ(slots.TakeFresh(window), uint64_t(1) << 3);
  const PaneFrame& got = window[3];
  EXPECT_EQ(got.yuy2, b);
  EXPECT_EQ(got.date_time, 78u);
  EXPECT_EQ(got.caption, "cam");
  EXPECT_TRUE(got.recording);
  EXPECT_EQ(window[5].date_time, 79u);
  EXPECT_EQ(slots.TakeFresh(window), 0u);
  for (uint32_t serial = 1; serial <= 3; ++serial) slots.Present(3, {a.data(), 4, 2, "cam", false, serial, false});
  for (uint32_t serial = 2; serial <= 3; ++serial) {
    EXPECT_EQ(slots.TakeFresh(window), uint64_t(1) << 3);
    EXPECT_EQ(window[3].date_time, serial);
  }
  EXPECT_EQ(slots.TakeFresh(window), 0u);
  EXPECT_EQ(repaints, 2);
  slots.ChannelStopped(3);
  EXPECT_EQ(repaints, 3);
  PaneFrame one;
  ASSERT_TRUE(slots.Take(3, one));
  EXPECT_TRUE(one.stopped);
  EXPECT_FALSE(slots.Take(3, one));
  slots.Present(36, {a.data(), 4, 2, "", false, 0, false});  // no such pane: ignored
  EXPECT_FALSE(slots.Take(-1, one));
}

// A pump tick presents many panes' pictures batched: the window is asked once, after the last.
TEST(PaneFrameSlots, BatchedPicturesAskForOneRepaintWhenFlushed) {
  int repaints = 0;
  PaneFrameSlots slots([&] { ++repaints; });
  std::vector<uint8_t> a(4 * 2 * 2, 1);
  for (int pane = 0; pane < 16; ++pane) slots.Present(pane, {a.data(), 4, 2, "cam", false, 1, false, true});
  EXPECT_EQ(repaints, 0);
  slots.FlushPresented();
  EXPECT_EQ(repaints, 1);
  slots.FlushPresented();  // nothing held any more
  EXPECT_EQ(repaints, 1);
  std::vector<PaneFrame> window(PaneFrameSlots::kPaneCount);
  EXPECT_EQ(slots.TakeFresh(window), (uint64_t(1) << 16) - 1);
  // A stream that goes down between two ticks is told at once.
  slots.StreamDown(4, "cam");
  EXPECT_EQ(repaints, 2);
}

TEST(PaneFrameSlots, PresentFrameHandsBuffersRoundWithoutCopying) {
  PaneFrameSlots slots([] {});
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
  ASSERT_TRUE(slots.Take(1, window));
  EXPECT_EQ(window.yuy2, std::vector<uint8_t>(16, 9));
  // A picture that is not at the start of the buffer is copied, and the buffer stays.
  std::vector<uint8_t> other(16, 3);
  frame.assign(16, 4);
  slots.PresentFrame(1, {other.data(), 4, 2, "cam", false, 4, false}, frame);
  EXPECT_EQ(frame, std::vector<uint8_t>(16, 4));
  ASSERT_TRUE(slots.Take(1, window));
  EXPECT_EQ(window.yuy2, other);
}

// A live channel hands each picture to its pane and takes a buffer back, 25 times a second per
// channel: once the buffers go round, a picture costs no allocation.
TEST(PaneFrameSlots, PicturesHandedRoundCostNoAllocation) {
  PaneFrameSlots slots([] {});
  const size_t bytes = 352 * 288 * 2;
  std::vector<uint8_t> frame;
  PaneFrame window;
  for (int picture = 0; picture < 12; ++picture) {
    // The first pictures set the buffers up; from the fourth on, every one comes back round.
    if (picture == 3) g_counting = true;
    if (frame.size() < bytes) frame.assign(bytes, uint8_t(picture));
    slots.PresentFrame(2, {frame.data(), 352, 288, "cam", false, uint32_t(picture), false, true}, frame);
    slots.FlushPresented();
    ASSERT_TRUE(slots.Take(2, window));
    ASSERT_EQ(window.yuy2.size(), bytes);
  }
  g_counting = false;
  EXPECT_EQ(g_allocations, 0);
}

// Two pictures that wait together take a fourth buffer; once none waits it goes, so a pane keeps
// the three that go round (the channel's, the slot's, the window's) however often pictures bunch up.
TEST(PaneFrameSlots, PicturesThatBunchedUpLeaveNoBufferBehind) {
  PaneFrameSlots slots([] {});
  const size_t bytes = 432 * 240 * 2;
  std::vector<uint8_t> frame;
  PaneFrame window;
  auto present = [&] {
    if (frame.size() < bytes) frame.assign(bytes, 1);
    slots.PresentFrame(2, {frame.data(), 432, 240, "cam", false, 1, false, true}, frame);
  };
  for (int picture = 0; picture < 4; ++picture) {
    present();
    ASSERT_TRUE(slots.Take(2, window));
  }
  const long held = g_held_bytes;
  for (int round = 0; round < 3; ++round) {
    present();
    present();
    ASSERT_TRUE(slots.Take(2, window));
    ASSERT_TRUE(slots.Take(2, window));
    present();
    ASSERT_TRUE(slots.Take(2, window));
    // Within a buffer's size: malloc rounds the same size differently in its heap and its maps.
    EXPECT_LT(std::labs(g_held_bytes - held), long(bytes) / 2) << round;
  }
}

}  // namespace
}  // namespace dvr
