// The date and time burnt into the bottom-right corner of every sub-stream and single-stream
// picture, as white digits from built-in 8 x 10 glyphs.
// The overlay is precomputed as lists of byte offsets into the YUY2 picture so that a picture
// costs a few comparisons and at most 16 x 80 byte stores; a digit list is rebuilt only when its
// value changes. The remote and local file players embed one too.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace dvr {

class TimeOverlay {
 public:
  static constexpr int kGlyphWidth = 8;
  static constexpr int kGlyphHeight = 10;
  static constexpr int kOverlayWidth = 136;  // origin: width - 136, height - 10
  static constexpr int kMaxOffsets = 80;

  struct OffsetList {
    std::array<int32_t, kMaxOffsets> offsets{};
    int32_t count = 0;
  };

  // Builds the templates and separators for a width x height YUY2 picture; the time reads
  // 00:00:00 and the date is empty until the first picture. Cells that would fall outside the
  // picture (pictures narrower than 136 pixels or lower than 10 rows) are left out.
  void LayOut(int width, int height);
  // Composes the date lists from the year, month and day of a PackedDateTime, again whenever
  // that date differs from the one composed (so the date turns over after midnight).
  void ComposeDate(uint32_t packed);
  void PlaceHour(int value);
  void PlaceMinute(int value);
  void PlaceSecond(int value);
  // Once per picture before it is shown.
  void Update(uint32_t packed);
  // Sets the luma of every listed pixel to 255. The picture holds at least width x height pixels.
  void Burn(uint8_t* picture) const;

  const OffsetList& List(int i) const { return lists_[size_t(i)]; }
  // How many digit lists were rebuilt since the layout (a measure for tests).
  int Rebuilds() const { return rebuilds_; }

 private:
  void PlaceDigit(int list, int digit, int x_offset);
  void PlaceGlyph(int list, int glyph, int x_offset, bool ink_only);

  std::array<OffsetList, 26> lists_{};
  int width_ = 0;
  int height_ = 0;
  bool date_composed_ = false;
  uint32_t composed_date_ = 0;  // bits 0-14 of the date composed
  uint32_t shown_time_ = 0;     // bits 15-31 of the time placed
  int rebuilds_ = 0;
};

}  // namespace dvr
