// The Recommendation's fixed-point building blocks shared by the decoder and its synchronous-coding
// adjustment. Internal to this folder.
#pragma once

#include <cstdint>

namespace dvr::g721 {

// Index of the first of the `size` table entries that is above `value` (size when none is).
int QuantTableSearch(int value, const std::int16_t* table, int size);

// Powers of two 1 .. 0x4000: breakpoints of the 4-bit exponent of the floating-point form.
extern const std::int16_t kPower2[15];

// Quantiser decision levels of the 32 kbit/s mode, in the log domain.
extern const std::int16_t kQuantLevels[7];

// The encoder's adaptive quantiser: the 4-bit code of difference `d` at scale factor `y`.
int QuantizeDifference(int d, int y, const std::int16_t* table, int size);

}  // namespace dvr::g721
