#pragma once
// The operator's picture controls run 0..10000; the decoder's registers have ranges of their own.
#include "driver/kernel/types.h"

namespace grabcore {

using kernel::LONG;

struct PictureRange {
  LONG minimum;
  LONG maximum;
  LONG middle;
};

constexpr PictureRange kUserRange{0, 10000, 5000};
constexpr PictureRange kHueRange{-128, 127, 0};
constexpr PictureRange kBrightnessRange{0, 255, 128};
constexpr PictureRange kContrastRange{-128, 127, 68};
constexpr PictureRange kSaturationRange{-128, 127, 60};

// Maps the user value onto the register range, the lower half and the upper half each linearly
// onto their side of the middle; 0 when done, 1 when a span is empty (nothing computed).
int MapPictureControl(LONG value, const PictureRange& user, LONG* out, const PictureRange& reg);

}  // namespace grabcore
