/*
 * Checks TimeOverlay against a picture painted from its own copy of the glyph table. The date and
 * time land in a box 136 pixels wide and 10 rows high at the picture's bottom-right corner, and
 * each lit cell sets the luma byte of a YUY2 pixel to 255 on a grey field. Other tests count the
 * cells in chosen offset lists, count digit rebuilds when only some fields change, follow the date
 * across midnight, and put guard bytes around small pictures to show nothing is written outside
 * them.
 */
#include "viewer/live/time_overlay.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dvr {
namespace {

// The glyphs as the system draws them, row by row ('#' ink, '+' shadow).
const char* const kDigits[10][10] = {
    {"........", "..####..", ".#++++#.", ".#+..+#.", ".#+..+#.", ".#+..+#.", ".#+..+#.", ".#++++#.", "..####..", "........"},
    {"........", "....#...", "...##...", "...+#...", "...+#...", "...+#...", "...+#...", "...+#...", "...+#...", "........"},
    {"........", "..####..", ".#++++#.", ".+...+#.", "....+#..", "...+#...", "..+#....", ".+#++++.", ".######.", "........"},
    {"........", "..####..", ".#+++.#.", "....+.#.", "...+##..", "....+.#.", ".....+#.", ".#+++.#.", "..####..", "........"},
    {"........", ".....+#.", "....+##.", "...+#+#.", "..+#.+#.", ".+#+++#.", ".######.", ".....+#.", ".....+#.", "........"},
    {"........", ".######.", ".#+++...", ".#+.....", ".#####..", "...++.#.", ".....+#.", ".#+++.#.", "..####..", "........"},
    {"........", "..####..", ".#++++#.", ".#+.....", ".#####..", ".#+++.#.", ".#+..+#.", ".#++++#.", "..####..", "........"},
    {"........", ".######.", "..++++#.", "....+#..", "...+#...", "...+#...", "..+#....", "..+#....", "..#.....", "........"},
    {"........", "..####..", ".#.++.#.", ".#+..+#.", "..####..", ".#+++.#.", ".#...+#.", ".#++++#.", "..####..", "........"},
    {"........", "..#####.", ".#++++#.", ".#+..+#.", ".######.", "...+++#.", ".....+#.", ".#++++#.", "..####..", "........"},
};
const char* const kDash[10] = {"........", "........", "........", "........", "..####..",
                               "..++++..", "........", "........", "........", "........"};
const char* const kColon[10] = {"........", "........", "........", "...+#...", "........",
                                "........", "...+#...", "........", "........", "........"};

// Packs a date and time the way Update unpacks it: year in bits 0-5, month 6-9, day 10-14, hour
// 15-19, minute 20-25, second 26-31.
uint32_t Pack(int y, int mo, int d, int h, int mi, int s) {
  return uint32_t(y) | uint32_t(mo) << 6 | uint32_t(d) << 10 | uint32_t(h) << 15 | uint32_t(mi) << 20 | uint32_t(s) << 26;
}

// The picture the overlay must give: "yy-mm-dd hh:mm:ss" painted cell by cell on a grey picture.
std::vector<uint8_t> Expected(int w, int h, const std::string& text) {
  std::vector<uint8_t> pic(size_t(w) * h * 2, 0x80);
  // Left edge of each of the 17 characters inside the box; index 8 is the space, which is skipped
  // before its entry is read.
  const int xs[17] = {0, 8, 16, 24, 32, 40, 48, 56, -1, 68, 76, 84, 92, 100, 108, 116, 124};
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ' ') continue;
    // Only digits lose their shadow cells below, so '-' and ':' keep both their '#' and '+' cells.
    const char* const* glyph = text[i] == '-' ? kDash : text[i] == ':' ? kColon : kDigits[text[i] - '0'];
    bool digit = text[i] >= '0' && text[i] <= '9';
    for (int row = 0; row < 10; ++row)
      for (int col = 0; col < 8; ++col) {
        char cell = glyph[row][col];
        if (cell == '.' || (digit && cell != '#')) continue;
        // The box's left edge is w - 136 and its top is h - 10; the luma of pixel (x, y) is byte
        // 2x + 2wy, and the chroma bytes between stay 0x80.
        int x = w - 136 + xs[i] + col, y = h - 10 + row;
        pic[size_t(2 * x + 2 * w * y)] = 255;
      }
  }
  return pic;
}

TEST(TimeOverlay, BurnsDateAndTimeExactlyAsTheGlyphTable) {
  const int w = 352, h = 288;
  TimeOverlay overlay;
  overlay.LayOut(w, h);
  overlay.Update(Pack(9, 12, 31, 23, 59, 58));
  std::vector<uint8_t> pic(size_t(w) * h * 2, 0x80);
  overlay.Burn(pic.data());
  EXPECT_EQ(pic, Expected(w, h, "09-12-31 23:59:58"));
}

TEST(TimeOverlay, TemplatesAndSeparatorsFollowTheirCellRules) {
  TimeOverlay overlay;
  overlay.LayOut(200, 20);
  // Digit 1 has one '#' in row 1, two in row 2 and one in each of rows 3-8: 1 + 2 + 6 = 9.
  EXPECT_EQ(overlay.List(1).count, 9);    // digit 1: its '#' cells only
  EXPECT_EQ(overlay.List(22).count, 8);   // '-': '#' and '+'
  EXPECT_EQ(overlay.List(24).count, 4);   // ':'
  // Template 0 sits at the origin: its first ink cell is column 2 of row 1.
  EXPECT_EQ(overlay.List(0).offsets[0], 2 * (200 - 136 + 2) + 2 * 200 * (20 - 10 + 1));
}

TEST(TimeOverlay, TimeFollowsEveryPictureAndUnchangedFieldsRebuildNothing) {
  TimeOverlay overlay;
  overlay.LayOut(352, 288);
  overlay.Update(Pack(10, 5, 7, 8, 30, 15));
  // LayOut resets the count, so the first Update's 12 rebuilds are the six date digits plus the
  // hour, minute and second pairs, each of which differs from the zero time LayOut placed.
  int after_first = overlay.Rebuilds();
  overlay.Update(Pack(10, 5, 7, 8, 30, 15));
  EXPECT_EQ(overlay.Rebuilds(), after_first);
  overlay.Update(Pack(10, 5, 7, 8, 30, 16));
  // PlaceSecond rebuilds both digits although only the ones digit changed; the date, hour and
  // minute compare equal and rebuild nothing.
  EXPECT_EQ(overlay.Rebuilds(), after_first + 2);  // the two second digits
}

TEST(TimeOverlay, DateTurnsOverAfterMidnight) {
  const int w = 352, h = 288;
  TimeOverlay overlay;
  overlay.LayOut(w, h);
  overlay.Update(Pack(10, 5, 7, 23, 59, 59));
  // The day moves from 7 to 8, so all six date digits are laid out again rather than kept from
  // 23:59:59.
  overlay.Update(Pack(10, 5, 8, 0, 0, 0));
  std::vector<uint8_t> pic(size_t(w) * h * 2, 0x80);
  overlay.Burn(pic.data());
  EXPECT_EQ(pic, Expected(w, h, "10-05-08 00:00:00"));
}

TEST(TimeOverlay, NarrowOrLowPictureIsNotWrittenOutside) {
  // At width 100 the box starts 36 pixels left of the picture, at height 6 it starts four rows
  // above it, and 2x2 and 0x0 leave almost nothing inside.
  for (auto [w, h] : {std::pair{100, 288}, std::pair{352, 6}, std::pair{2, 2}, std::pair{0, 0}}) {
    const size_t guard = 4096;
    // Grey guard bytes before and after the picture catch any write that a clipped offset would
    // place outside it.
    std::vector<uint8_t> mem(guard + size_t(w) * h * 2 + guard, 0x80);
    TimeOverlay overlay;
    overlay.LayOut(w, h);
    overlay.Update(Pack(9, 12, 31, 23, 59, 58));
    overlay.Burn(mem.data() + guard);
    for (size_t i = 0; i < guard; ++i) {
      ASSERT_EQ(mem[i], 0x80) << w << "x" << h;
      ASSERT_EQ(mem[mem.size() - 1 - i], 0x80) << w << "x" << h;
    }
    // What is drawn is the part of the full overlay that falls inside the picture.
    if (w == 100) {
      // At width 136 the full overlay starts at x 0, so column x of the clipped picture matches
      // column x + 36 of the full one.
      auto full = Expected(w + 36, h, "09-12-31 23:59:58");
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          ASSERT_EQ(mem[guard + size_t(2 * x + 2 * w * y)], full[size_t(2 * (x + 36) + 2 * (w + 36) * y)]);
    }
  }
}

}  // namespace
}  // namespace dvr
