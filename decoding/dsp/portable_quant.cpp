// Portable H.263 quantisation and inverse quantisation.
//
// Reconstruction values are formed in 32 bits and then limited to -2048..2047, so a level
// whose reconstruction would not fit 16 bits gives the limit of its sign instead of a wrapped
// value of the other sign.
#include <algorithm>
#include <cstdlib>

#include "decoding/dsp/dsp_variants.h"

namespace dvr::dsp::portable {
namespace {

// For example, 2q|L| + add with q = 31 and |L| = 40 is 2511, which comes out as 2047, or as -2048
// for a negative level.
std::int16_t LimitReconstruction(std::int32_t value) {
  return static_cast<std::int16_t>(std::clamp<std::int32_t>(value, -2048, 2047));
}

// 2q|L| + add with the sign of L, limited; 0 stays 0.
std::int16_t DequantAc(std::int32_t level, std::int32_t q) {
  if (level == 0) return 0;
  // add is q for odd q and q - 1 for even q: q = 5, L = 1 gives 10 + 5 = 15, and q = 4, L = -3
  // gives -(24 + 3) = -27.
  const std::int32_t add = (q & 1) ? q : q - 1;
  const std::int32_t magnitude = 2 * q * std::abs(level) + add;
  return LimitReconstruction(level > 0 ? magnitude : -magnitude);
}

// A sign of zero counts as positive.
std::int16_t SignedLevel(std::uint32_t magnitude, std::int32_t sign) {
  return static_cast<std::int16_t>(sign < 0 ? -static_cast<std::int32_t>(magnitude)
                                            : static_cast<std::int32_t>(magnitude));
}

}  // namespace

std::int32_t DequantH263Intra(std::int16_t* coeffs, const std::int16_t* levels, int q) {
  // The first coefficient uses a fixed scale of 8 whatever q is; only the other 63 go through
  // DequantAc.
  coeffs[0] = LimitReconstruction(levels[0] * 8);
  for (int i = 1; i < 64; ++i) coeffs[i] = DequantAc(levels[i], q);
  return 0;
}

std::int32_t DequantH263Inter(std::int16_t* coeffs, const std::int16_t* levels, int q) {
  for (int i = 0; i < 64; ++i) coeffs[i] = DequantAc(levels[i], q);
  return 0;
}

std::int32_t QuantH263Intra(std::int16_t* levels, const std::int16_t* coeffs, int q) {
  const std::uint32_t m = QuantMultiplier[q];
  // Integer division truncates toward zero, so -15 gives -1 and 15 gives 1.
  levels[0] = static_cast<std::int16_t>(coeffs[0] / 8);
  for (int i = 1; i < 64; ++i) {
    const std::int32_t c = coeffs[i];
    const auto a = static_cast<std::uint32_t>(std::abs(c));
    // Any |c| below 2q gives level 0 without the multiply; with q = 4, for example, |c| = 7 is
    // dropped.
    levels[i] = a < static_cast<std::uint32_t>(2 * q) ? std::int16_t{0} : SignedLevel((a * m) >> 16, c);
  }
  return 0;
}

std::int32_t QuantH263Inter(std::int16_t* levels, const std::int16_t* coeffs, int q) {
  const std::uint32_t m = QuantMultiplier[q];
  std::int32_t sum = 0;
  for (int i = 0; i < 64; ++i) {
    const std::int32_t c = coeffs[i];
    // Inter quantisation first removes q >> 1: with q = 5, |c| = 12 leaves 10, which reaches 2q
    // and is kept, while |c| = 11 leaves 9 and gives 0. For small |c|, a can be negative, and the
    // test below also sends that to 0.
    const std::int32_t a = std::abs(c) - (q >> 1);
    if (a < 2 * q) {
      levels[i] = 0;
      continue;
    }
    const std::uint32_t level = (static_cast<std::uint32_t>(a) * m) >> 16;
    // The return value is the sum of the level magnitudes, and it is 0 when every level is 0.
    sum += static_cast<std::int32_t>(level);
    levels[i] = SignedLevel(level, c);
  }
  return sum;
}

// coeffs is overwritten in place; each entry is read into c before it is replaced by its
// reconstruction.
std::int32_t QuantDequantH263Inter(std::int16_t* levels, std::int16_t* coeffs, int q) {
  const std::uint32_t m = QuantMultiplier[q];
  const std::int32_t step = 2 * q;
  const std::int32_t add = (q & 1) ? q : q - 1;
  std::int32_t sum = 0;
  for (int i = 0; i < 64; ++i) {
    const std::int32_t c = coeffs[i];
    const std::int32_t a = std::abs(c) - (q >> 1);
    if (a < step) {
      levels[i] = 0;
      coeffs[i] = 0;
      continue;
    }
    const auto level = static_cast<std::int32_t>((static_cast<std::uint32_t>(a) * m) >> 16);
    sum += level;
    levels[i] = SignedLevel(static_cast<std::uint32_t>(level), c);
    coeffs[i] = LimitReconstruction(c > 0 ? level * step + add : -(level * step) - add);
  }
  return sum;
}

}  // namespace dvr::dsp::portable
