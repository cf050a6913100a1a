/*
 * Burns a date and time into the bottom-right corner of a YUY2 picture by setting luma bytes to
 * 255 at precomputed offsets. LayOut fixes the picture size and builds 26 offset lists: digit
 * templates 0-9, one list per digit position 10-21, and dashes and colons 22-25. Update unpacks a
 * packed date and time and rebuilds only the lists of fields that changed. Burn writes lists
 * 10-25, so LayOut must come first, and Update must run before Burn for a date to show.
 */
#include "viewer/live/time_overlay.h"

namespace dvr {
namespace {

// Glyph cells: '.' background, '#' ink, '+' shadow. Digits are drawn from ink only, the
// separators from ink and shadow.
constexpr const char* kGlyphs[12][10] = {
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
    {"........", "........", "........", "........", "..####..", "..++++..", "........", "........", "........", "........"},
    {"........", "........", "........", "...+#...", "........", "........", "...+#...", "........", "........", "........"},
};
constexpr int kDash = 10;
constexpr int kColon = 11;

// Lists 10-21: year, month, day, hour, minute, second (tens, ones); their x offsets.
constexpr int kDigitX[12] = {0, 8, 24, 32, 48, 56, 68, 76, 92, 100, 116, 124};

}  // namespace

// Turns one glyph into byte offsets, replacing the list's contents; e.g. for 352x288 and the
// 136-pixel box the tests use, the dash at x_offset 16 starts at x 232.
void TimeOverlay::PlaceGlyph(int list, int glyph, int x_offset, bool ink_only) {
  OffsetList& out = lists_[size_t(list)];
  out.count = 0;
  const int x0 = width_ - kOverlayWidth + x_offset;
  const int y0 = height_ - kGlyphHeight;
  for (int row = 0; row < kGlyphHeight; ++row) {
    for (int col = 0; col < kGlyphWidth; ++col) {
      char cell = kGlyphs[glyph][row][col];
      // With ink_only, only '#' cells are kept, so digits drop their shadow.
      if (cell == '.' || (ink_only && cell != '#')) continue;
      int x = x0 + col;
      int y = y0 + row;
      // Cells outside the picture are dropped, so a narrow or low picture keeps only the part of
      // the box inside it, and a 0x0 picture gives empty lists.
      if (x < 0 || y < 0 || x >= width_ || y >= height_) continue;
      // Two bytes per pixel: this is the luma byte of (x, y) in rows 2 * width_ bytes long.
      out.offsets[size_t(out.count++)] = 2 * x + 2 * width_ * y;
    }
  }
}

void TimeOverlay::PlaceDigit(int list, int digit, int x_offset) {
  // The templates (lists 0-9) sit at the origin; a placed digit is its template moved right.
  // Building it from the glyph again gives the same offsets and keeps clipped cells out.
  PlaceGlyph(list, digit, x_offset, true);
  ++rebuilds_;
}

void TimeOverlay::LayOut(int width, int height) {
  width_ = width > 0 ? width : 0;
  height_ = height > 0 ? height : 0;
  for (auto& list : lists_) list.count = 0;
  // Forgetting the composed date makes the next Update rebuild all six date digits; until then
  // lists 10-15 stay empty and Burn shows no date.
  date_composed_ = false;
  composed_date_ = 0;
  for (int digit = 0; digit < 10; ++digit) PlaceGlyph(digit, digit, 0, true);
  PlaceGlyph(22, kDash, 16, false);
  PlaceGlyph(23, kDash, 40, false);
  PlaceGlyph(24, kColon, 84, false);
  PlaceGlyph(25, kColon, 108, false);
  // The time lists start as 00:00:00 to match the zero shown_time_, so Update rebuilds only fields
  // that differ from zero.
  shown_time_ = 0;
  PlaceHour(0);
  PlaceMinute(0);
  PlaceSecond(0);
  // Rebuilds done here are not counted, so Rebuilds reports only those caused by Update.
  rebuilds_ = 0;
}

void TimeOverlay::ComposeDate(uint32_t packed) {
  // The low 15 bits hold year (6 bits), month (4) and day (5); a repeat of the same date returns
  // before any digit is rebuilt.
  const uint32_t date = packed & 0x7FFF;
  if (date_composed_ && date == composed_date_) return;
  date_composed_ = true;
  composed_date_ = date;
  const int values[3] = {int(date & 0x3F), int((date >> 6) & 0xF), int((date >> 10) & 0x1F)};
  for (int i = 0; i < 3; ++i) {
    // Each value gives a tens and a ones digit in consecutive lists; e.g. day 31 puts 3 in list 14
    // and 1 in list 15.
    PlaceDigit(10 + 2 * i, values[i] / 10, kDigitX[2 * i]);
    PlaceDigit(11 + 2 * i, values[i] % 10, kDigitX[2 * i + 1]);
  }
}

void TimeOverlay::PlaceHour(int value) {
  PlaceDigit(16, (value / 10) % 10, kDigitX[6]);
  PlaceDigit(17, value % 10, kDigitX[7]);
}

void TimeOverlay::PlaceMinute(int value) {
  PlaceDigit(18, (value / 10) % 10, kDigitX[8]);
  PlaceDigit(19, value % 10, kDigitX[9]);
}

void TimeOverlay::PlaceSecond(int value) {
  PlaceDigit(20, (value / 10) % 10, kDigitX[10]);
  PlaceDigit(21, value % 10, kDigitX[11]);
}

void TimeOverlay::Update(uint32_t packed) {
  ComposeDate(packed);
  constexpr uint32_t kHour = 0x1Fu << 15, kMinute = 0x3Fu << 20, kSecond = 0x3Fu << 26;
  // Each field is compared with its bits in shown_time_; only a change rebuilds that field's two
  // digits, and then those bits are copied in.
  if ((packed & kHour) != (shown_time_ & kHour)) {
    PlaceHour(int((packed >> 15) & 0x1F));
    shown_time_ = (shown_time_ & ~kHour) | (packed & kHour);
  }
  if ((packed & kMinute) != (shown_time_ & kMinute)) {
    PlaceMinute(int((packed >> 20) & 0x3F));
    shown_time_ = (shown_time_ & ~kMinute) | (packed & kMinute);
  }
  if ((packed & kSecond) != (shown_time_ & kSecond)) {
    // The second sits in the top six bits, so the shift alone isolates it.
    PlaceSecond(int(packed >> 26));
    shown_time_ = (shown_time_ & ~kSecond) | (packed & kSecond);
  }
}

void TimeOverlay::Burn(uint8_t* picture) const {
  // Templates 0-9 are left out; only the placed digits and separators are drawn.
  for (int i = 10; i < 26; ++i) {
    const OffsetList& list = lists_[size_t(i)];
    for (int k = 0; k < list.count; ++k) picture[list.offsets[size_t(k)]] = 255;
  }
}

}  // namespace dvr
