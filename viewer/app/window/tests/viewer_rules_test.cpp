// The viewer's arithmetic as tables: the video area, pane rectangles, hit tests, allocation,
// autoplay layouts, camera items, the recent-address list and the picture conversion.
#include <gtest/gtest.h>

#include "display/yuy2_to_bgr.h"
#include "viewer/app/panes/pane_grid.h"
#include "viewer/app/settings/viewer_settings.h"
#include "viewer/app/sites/camera_tree_items.h"
#include "viewer/app/sites/device_records.h"
#include "viewer/app/window/video_geometry.h"

namespace dvr::viewer {
namespace {

// Each expected rectangle's last two values are its width and height: 817 - 9 = 808 and 666 - 9 =
// 657 for 1024x768.
TEST(VideoGeometry, FromScreenSize) {
  struct Case {
    int w, h;
    VideoAreaRect want;
  } cases[] = {
      {1024, 768, {9, 9, 817, 666, 808, 657}},  // the built-in rectangle, not the proportional one
      {1280, 1024, {23, 24, 1100, 906, 1077, 882}},
      {1920, 1080, {34, 25, 1651, 955, 1617, 930}},
      {1024, 600, {18, 14, 880, 531, 862, 517}},
  };
  for (const Case& c : cases) EXPECT_EQ(ComputeVideoArea(c.w, c.h), c.want) << c.w << "x" << c.h;
}

// Pane rectangles are integer divisions of the area: 808 / 3 = 269 and 657 / 3 = 219 give pane 0
// of the nine-pane layout.
TEST(PaneGeometry, RectanglesOfEveryLayout) {
  struct Case {
    int w, h, count, pane;
    PaneRect want;
  } cases[] = {
      {808, 657, 9, 0, {0, 0, 269, 219}},
      {808, 657, 9, 8, {538, 438, 807, 657}},  // last column ends at 807, last row at 657
      {808, 657, 4, 3, {404, 328, 808, 656}},
      {808, 657, 36, 35, {670, 545, 804, 654}},
      {808, 657, 16, 5, {202, 164, 404, 328}},
      {100, 100, 25, 24, {80, 80, 100, 100}},
  };
  for (const Case& c : cases) {
    const auto rects = ComputePaneRects(c.w, c.h, c.count);
    EXPECT_EQ(rects[static_cast<size_t>(c.pane)], c.want) << c.count << " panes, pane " << c.pane;
    // Entry 36, past the largest layout, holds the whole area whatever the pane count.
    EXPECT_EQ(rects[36], (PaneRect{0, 0, c.w, c.h}));
  }
  EXPECT_EQ(ComputePaneRects(808, 657, 5)[0], PaneRect{});  // not a layout: only the whole area
  for (int count : {4, 9, 16, 25, 36}) EXPECT_TRUE(IsLayoutPaneCount(count));
  for (int count : {0, 1, 5, 49}) EXPECT_FALSE(IsLayoutPaneCount(count));
}

TEST(PaneGeometry, PlainPathRectangleStartsOnePixelIn) {
  // Each coordinate is one more than the pane's grid rectangle: pane 4 of 3 x 3 is {269, 219, 538,
  // 438} in the grid and {270, 220, 539, 439} here, and pane 0 of 2 x 2 goes from {0, 0, 404, 328}
  // to {1, 1, 405, 329}.
  EXPECT_EQ(PainterPaneRect(808, 657, 3, 4), (PaneRect{270, 220, 539, 439}));
  EXPECT_EQ(PainterPaneRect(808, 657, 2, 0), (PaneRect{1, 1, 405, 329}));
}

TEST(PaneGeometry, HitTestClampsToTheGrid) {
  struct Case {
    int x, y, n, want;
  } cases[] = {
      {0, 0, 2, 0},       {403, 0, 2, 0},    {404, 0, 2, 1},   {0, 328, 2, 2},  {807, 656, 2, 3},
      {807, 656, 3, 8},   // leftover pixels of the last column and row
      {5000, 5000, 6, 35}, {-10, -10, 4, 0}, {300, 250, 3, 4}, {807, 0, 6, 5},
  };
  // The third number is panes per side: x = 404 is the first pixel of the second column when 808
  // is split in two.
  for (const Case& c : cases) EXPECT_EQ(HitTestPane(c.x, c.y, 808, 657, c.n), c.want) << c.x << "," << c.y << " n" << c.n;
  // With 6 panes on a 4 x 4 area each pane is zero pixels wide, and (3, 3) is expected to land on
  // row 3, column 3, that is 3 * 6 + 3 = 21.
  EXPECT_EQ(HitTestPane(3, 3, 4, 4, 6), 21);  // an area smaller than the grid never divides by zero
}

// The lowest free pane is handed out first, so pane 1 comes before pane 3 even though pane 2 was
// taken.
TEST(PaneGrid, Allocation) {
  PaneGrid g;
  EXPECT_EQ(g.AllocatePane().pane, 0);
  g.SetKind(0, PaneKind::Live);
  g.SetKind(2, PaneKind::Local);
  EXPECT_EQ(g.AllocatePane().pane, 1);
  g.SetKind(1, PaneKind::Live);
  g.SetKind(3, PaneKind::Remote);
  // All four of the 2 x 2 layout in use: 3 x 3 and its first new pane.
  auto a = g.AllocatePane();
  EXPECT_TRUE(a.grew);
  EXPECT_EQ(a.panesPerSide, 3);
  EXPECT_EQ(a.pane, 4);
  g.SetPanesPerSide(6);
  for (int k = 0; k < 36; ++k) g.SetKind(k, PaneKind::Live);
  // With all 36 panes of the largest layout taken there is nothing to grow into, so -1 comes back;
  // a freed pane is then reused by its number.
  EXPECT_EQ(g.AllocatePane().pane, -1);
  g.SetKind(17, PaneKind::Free);
  EXPECT_EQ(g.AllocatePane().pane, 17);
  EXPECT_EQ(g.PanesInUse(), 35);
}

TEST(PaneGrid, AutoPlayLayout) {
  struct Case {
    int cameras, used, current, want;
  } cases[] = {
      {4, 0, 2, 2}, {5, 2, 2, 3}, {3, 1, 2, 2}, {9, 0, 2, 3}, {10, 0, 2, 4},
      {16, 0, 2, 4}, {17, 0, 2, 5}, {26, 0, 2, 6}, {36, 0, 2, 6}, {1, 0, 4, 4},
  };
  // Cameras are added to the panes already used: 5 + 2 = 7 does not fit 2 x 2, so 3 per side,
  // while 3 + 1 = 4 does. One camera with 4 per side already set keeps 4.
  for (const Case& c : cases)
    EXPECT_EQ(AutoPlayPanesPerSide(c.cameras, c.used, c.current), c.want) << c.cameras << " cameras, " << c.used << " used";
}

TEST(CameraTree, ItemsFromLoginReply) {
  LoginReply r;
  r.rows = 3;
  r.cols = 3;
  r.result = 1;
  r.cameraNames = {"Gate", "Yard", "", "d", "e", "f", "g", "h", "Back"};
  // Bits 0, 1 and 8 of the mask give cameras 1, 2 and 9; the empty third name is skipped with its
  // camera.
  r.channelMask = 0x103;  // cameras 1, 2 and 9
  auto items = CameraItemsFromLogin(r);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].text, "Cam 01--Gate");
  EXPECT_EQ(items[2].text, "Cam 09--Back");
  EXPECT_EQ(items[2].data, 9u);
  // With no mask every one of the rows * cols cameras gets an item, and an empty name shows as
  // "(Location)".
  r.channelMask.reset();
  items = CameraItemsFromLogin(r);
  ASSERT_EQ(items.size(), 9u);
  EXPECT_EQ(items[2].text, "Cam 03--(Location)");
  EXPECT_EQ(CameraDisplayName(items[0].text), "Gate");
}

TEST(CameraTree, ItemDataAndSiteText) {
  const uint32_t d = PackCameraData(12, 35, true);
  EXPECT_EQ(CameraChannel(d), 12);
  EXPECT_EQ(CameraPane(d), 35);
  EXPECT_TRUE(CameraPlaying(d));
  // Channel in the low 16 bits, pane from bit 16 and playing at bit 23: 12 | 35 << 16 | 1 << 23.
  EXPECT_EQ(d, 12u | (35u << 16) | (1u << 23));
  EXPECT_FALSE(CameraPlaying(PackCameraData(12, 0, false)));
  const std::string text = SiteItemText("Shop (east)", "10.0.0.7");
  EXPECT_EQ(text, "Shop (east)(10.0.0.7)");
  // The host comes from the last parenthesis, so a site name with its own parentheses keeps them.
  EXPECT_EQ(SiteItemHost(text), "10.0.0.7");
  EXPECT_EQ(SiteItemName(text), "Shop (east)");
  EXPECT_EQ(SiteItemHost("no parenthesis"), "");
}

TEST(ConnectDialog, RecentAddresses) {
  using L = std::array<std::string, 8>;
  const L list{"a", "b", "c", "d", "e", "f", "g", "h"};
  // An address already in the list moves to the front; a new one goes in front and pushes out the
  // eighth.
  EXPECT_EQ(PushRecentAddress(list, "d"), (L{"d", "a", "b", "c", "e", "f", "g", "h"}));
  EXPECT_EQ(PushRecentAddress(list, "new"), (L{"new", "a", "b", "c", "d", "e", "f", "g"}));
  EXPECT_EQ(PushRecentAddress(list, "a"), list);
  // An empty address, or one already first, leaves the list unchanged.
  EXPECT_EQ(PushRecentAddress(list, ""), list);
}

TEST(DeviceRecords, StoreOverwritesThenFillsThenRefuses) {
  DeviceRecordTable t;
  EXPECT_TRUE(t.Store({false, "10.0.0.1", 9000, 2, 2}));
  // The same host and port overwrite their record rather than taking a second slot, which leaves
  // 35 more slots for the loop below.
  EXPECT_TRUE(t.Store({false, "10.0.0.1", 9000, 3, 3}));
  ASSERT_NE(t.Find("10.0.0.1", 9000), nullptr);
  EXPECT_EQ(t.Find("10.0.0.1", 9000)->rows, 3);
  for (int i = 1; i < 36; ++i) EXPECT_TRUE(t.Store({false, "h" + std::to_string(i), 9000, 1, 1}));
  EXPECT_FALSE(t.Store({false, "one-too-many", 9000, 1, 1}));
  EXPECT_EQ(t.Find("one-too-many", 9000), nullptr);
}

TEST(Yuy2ToBgr, KnownValues) {
  struct Case {
    uint8_t y, u, v, b, g, r;
  } cases[] = {
      {255, 255, 128, 255, 211, 255},  // B clamped from 480.044, G truncated from 211.294
      {16, 128, 128, 16, 16, 16},
      {0, 0, 0, 0, 135, 0},
      {81, 90, 240, 13, 14, 238},
  };
  for (const Case& c : cases) {
    // Both pixels of the pair get the same Y, so the second pixel's blue (out[3]) must equal the
    // first's.
    const uint8_t in[4] = {c.y, c.u, c.y, c.v};
    uint8_t out[6];
    ConvertYuy2ToBgr24(in, 2, 1, out, 6, false);
    EXPECT_EQ(out[0], c.b);
    EXPECT_EQ(out[1], c.g);
    EXPECT_EQ(out[2], c.r);
    EXPECT_EQ(out[3], c.b);
  }
  // Bottom-up writes the first row last.
  const uint8_t two[8] = {10, 128, 10, 128, 200, 128, 200, 128};
  uint8_t rows[12];
  ConvertYuy2ToBgr24(two, 2, 2, rows, 6, true);
  // The second source row, Y = 200, comes out in the first output row, and the first source row, Y
  // = 10, after it.
  EXPECT_EQ(rows[0], 200);
  EXPECT_EQ(rows[6], 10);
}

}  // namespace
}  // namespace dvr::viewer
