// Portable 8x8 transforms: the 16-bit fixed-point inverse DCT of the compact installer, the
// codec library's floating-point inverse DCT, and the accurate integer forward DCT.
#include <algorithm>
#include <array>
#include <cmath>

#include "decoding/dsp/dsp_variants.h"

namespace dvr::dsp::portable {
namespace {

// (v + 32768) >> 16 of a 32-bit value (wrapping as 32-bit arithmetic does), as a 16-bit value.
std::int16_t M(std::int64_t v) {
  // Taking the low 32 bits, adding 32768 and then shifting right by 16 rounds to nearest: 3 ×
  // 32138 = 96414 becomes 129182 >> 16 = 1.
  const auto wrapped = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
  const auto rounded = static_cast<std::int32_t>(static_cast<std::uint32_t>(wrapped) + 32768u);
  return static_cast<std::int16_t>(rounded >> 16);
}

// Keeps only the low 16 bits, so 40000 becomes -25536.
std::int16_t Wrap16(std::int32_t v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(v)); }

// One 8-point pass over x[0], x[stride], ..., x[7 * stride].
template <bool RowPass>
void IdctPass(std::int16_t* x, int stride) {
  // All eight inputs are read before any output is written, so the pass can work in place.
  const std::int32_t x0 = x[0], x1 = x[stride], x2 = x[2 * stride], x3 = x[3 * stride];
  const std::int32_t x4 = x[4 * stride], x5 = x[5 * stride], x6 = x[6 * stride], x7 = x[7 * stride];
  const std::int16_t t1 = M(std::int64_t{x1} * 32138 + std::int64_t{x7} * 6393);
  const std::int16_t t2 = M(std::int64_t{x3} * 27246 + std::int64_t{x5} * 18205);
  const std::int16_t t3 = M(std::int64_t{x1} * 6393 - std::int64_t{x7} * 32138);
  const std::int16_t t4 = M(std::int64_t{x5} * 27246 - std::int64_t{x3} * 18205);
  // a and b wrap to 16 bits before their next multiply, while o0 and o3 stay 32-bit until the
  // final sums.
  const std::int16_t a = Wrap16(t1 - t2);
  const std::int16_t b = Wrap16(t3 - t4);
  const std::int32_t o0 = t1 + t2;
  const std::int32_t o3 = t3 + t4;
  const std::int16_t u = M(std::int64_t{x0 + x4} * 23170);
  const std::int16_t w = M(std::int64_t{x0 - x4} * 23170);
  const std::int16_t p = M(std::int64_t{x2} * 30274 + std::int64_t{x6} * 12540);
  const std::int16_t s = M(std::int64_t{x2} * 12540 - std::int64_t{x6} * 30274);
  const std::int32_t e0 = u + p, e3 = u - p, e1 = w + s, e2 = w - s;
  const std::int16_t m1 = M(std::int64_t{a + b} * 46341);
  const std::int16_t m2 = M(std::int64_t{a - b} * 46341);
  // Each pair y[i] and y[7 - i] is the sum and the difference of one even term and one odd term.
  const std::int32_t y[8] = {e0 + o0, e1 + m1, e2 + m2, e3 + o3, e3 - o3, e2 - m2, e1 - m1, e0 - o0};
  // The row pass limits its outputs to -512..511, so 600 gives 511; the column pass only wraps
  // them to 16 bits.
  for (int i = 0; i < 8; ++i)
    x[i * stride] = RowPass ? static_cast<std::int16_t>(std::clamp(y[i], -512, 511)) : Wrap16(y[i]);
}

struct IdctCosineTable {
  double w[8][8];
};

// Built once, before the first transform, under the guard of a function-local static.
const IdctCosineTable& CosineTable() {
  static const IdctCosineTable table = [] {
    IdctCosineTable t{};
    for (int k = 0; k < 8; ++k) {
      // The first basis row is scaled by sqrt(0.125) and the others by 0.5.
      const double scale = k == 0 ? std::sqrt(0.125) : 0.5;
      for (int j = 0; j < 8; ++j) t.w[k][j] = scale * std::cos(0.3925 * k * (j + 0.5));
    }
    return t;
  }();
  return table;
}

std::int16_t RoundToSample(double s) {
  // Halves go up, also for negative values; out-of-range results saturate.
  const double r = std::floor(s + 0.5);
  // Clamping before the cast avoids converting an out-of-range double. With the floor, -2.5 rounds
  // to -2 and 2.5 rounds to 3.
  return static_cast<std::int16_t>(std::clamp(r, -32768.0, 32767.0));
}

constexpr std::int64_t kFix_0_298631336 = 2446, kFix_0_390180644 = 3196, kFix_0_541196100 = 4433,
                       kFix_0_765366865 = 6270, kFix_0_899976223 = 7373, kFix_1_175875602 = 9633,
                       kFix_1_501321110 = 12299, kFix_1_847759065 = 15137, kFix_1_961570560 = 16069,
                       kFix_2_053119869 = 16819, kFix_2_562915447 = 20995, kFix_3_072711026 = 25172;
// Each kFix value is its named factor times 2^kConstBits, rounded, e.g. 0.541196100 × 8192 ≈ 4433.
// kPass1Bits extra bits of precision are carried from the first pass into the second.
constexpr int kConstBits = 13;
constexpr int kPass1Bits = 2;

// A rounding right shift for n ≥ 1 with halves going up: Descale(5, 1) = 3 and Descale(-5, 1) =
// -2.
std::int64_t Descale(std::int64_t x, int n) { return (x + (std::int64_t{1} << (n - 1))) >> n; }

// One pass of the accurate integer forward DCT over d[0], d[stride], ... into out likewise.
template <bool FirstPass>
void FdctPass(const std::int64_t* d, std::int64_t* out, int stride) {
  const std::int64_t tmp0 = d[0] + d[7 * stride], tmp7 = d[0] - d[7 * stride];
  const std::int64_t tmp1 = d[stride] + d[6 * stride], tmp6 = d[stride] - d[6 * stride];
  const std::int64_t tmp2 = d[2 * stride] + d[5 * stride], tmp5 = d[2 * stride] - d[5 * stride];
  const std::int64_t tmp3 = d[3 * stride] + d[4 * stride], tmp4 = d[3 * stride] - d[4 * stride];
  const std::int64_t tmp10 = tmp0 + tmp3, tmp13 = tmp0 - tmp3;
  const std::int64_t tmp11 = tmp1 + tmp2, tmp12 = tmp1 - tmp2;
  // The first pass shifts the multiplied terms right by 11, which keeps 2 extra bits; the second
  // pass shifts by 15, which removes them.
  const int oddShift = FirstPass ? kConstBits - kPass1Bits : kConstBits + kPass1Bits;
  if (FirstPass) {
    // Terms 0 and 4 need no multiply, so the first pass scales them up by 4 to carry the same 2
    // extra bits, and the second pass rounds those bits back off.
    out[0] = (tmp10 + tmp11) * (1 << kPass1Bits);
    out[4 * stride] = (tmp10 - tmp11) * (1 << kPass1Bits);
  } else {
    out[0] = Descale(tmp10 + tmp11, kPass1Bits);
    out[4 * stride] = Descale(tmp10 - tmp11, kPass1Bits);
  }
  std::int64_t z1 = (tmp12 + tmp13) * kFix_0_541196100;
  out[2 * stride] = Descale(z1 + tmp13 * kFix_0_765366865, oddShift);
  out[6 * stride] = Descale(z1 - tmp12 * kFix_1_847759065, oddShift);
  z1 = tmp4 + tmp7;
  std::int64_t z2 = tmp5 + tmp6, z3 = tmp4 + tmp6, z4 = tmp5 + tmp7;
  const std::int64_t z5 = (z3 + z4) * kFix_1_175875602;
  const std::int64_t p4 = tmp4 * kFix_0_298631336, p5 = tmp5 * kFix_2_053119869;
  const std::int64_t p6 = tmp6 * kFix_3_072711026, p7 = tmp7 * kFix_1_501321110;
  z1 *= -kFix_0_899976223;
  z2 *= -kFix_2_562915447;
  z3 = z3 * -kFix_1_961570560 + z5;
  z4 = z4 * -kFix_0_390180644 + z5;
  out[7 * stride] = Descale(p4 + z1 + z3, oddShift);
  out[5 * stride] = Descale(p5 + z2 + z4, oddShift);
  out[3 * stride] = Descale(p6 + z2 + z3, oddShift);
  out[stride] = Descale(p7 + z1 + z4, oddShift);
}

}  // namespace

void Idct8x8(std::int16_t* block) {
  // Columns are done first and rows second, so only the final pass clamps. A lone first
  // coefficient of 64 gives 23 down column 0, and then 8 in every sample.
  for (int c = 0; c < 8; ++c) IdctPass<false>(block + c, 8);
  for (int r = 0; r < 8; ++r) IdctPass<true>(block + 8 * r, 1);
}

void LibIdct8x8(std::int16_t* block) {
  const IdctCosineTable& table = CosineTable();
  double t[8][8];
  for (int r = 0; r < 8; ++r)
    for (int j = 0; j < 8; ++j) {
      double s = 0.0;
      // Rows are transformed into t, and then columns are transformed out of t. A lone first
      // coefficient of 8 gives 8 × 0.125 = 1.0 in every sample.
      for (int k = 0; k < 8; ++k) s += block[8 * r + k] * table.w[k][j];
      t[r][j] = s;
    }
  for (int j = 0; j < 8; ++j)
    for (int i = 0; i < 8; ++i) {
      double s = 0.0;
      for (int k = 0; k < 8; ++k) s += table.w[k][i] * t[k][j];
      block[8 * i + j] = RoundToSample(s);
    }
}

void Fdct8x8(std::int16_t* block) {
  // The 64-bit copies keep the products from overflowing. Because in, rows and cols are separate
  // arrays, no pass reads its own output.
  std::array<std::int64_t, 64> in{}, rows{}, cols{};
  std::copy(block, block + 64, in.begin());
  for (int r = 0; r < 8; ++r) FdctPass<true>(in.data() + 8 * r, rows.data() + 8 * r, 1);
  for (int c = 0; c < 8; ++c) FdctPass<false>(rows.data() + c, cols.data() + c, 8);
  // This is division by 8 with rounding: 20 becomes 24 >> 3 = 3.
  for (int i = 0; i < 64; ++i) block[i] = static_cast<std::int16_t>((cols[i] + 4) >> 3);
}

}  // namespace dvr::dsp::portable
