/*
 * Holds the encoder's coefficient and pixel kernels: inter quantisation and inverse quantisation,
 * subtracting a prediction, adding a residual with clamping, interpolating one row at half-sample
 * positions, and a portable SAD. Each SSE2 form reaches its portable twin's result without
 * widening to 32 bits. It does this with saturating and unsigned 16-bit arithmetic, and for
 * interpolation with byte averages corrected by one where they round up twice. The quantiser's
 * multiplier is looked up in QuantMultiplier by quantiser.
 */
#include "decoding/mp4codec/mpeg4_encoder_kernels.h"

#include <algorithm>
#include <cstdlib>

#include "decoding/dsp/dsp_table.h"

namespace dvr {
namespace {

// The larger of v and its negation, per 16-bit lane.
__m128i Abs16(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }

// v with the sign of `sign` (all ones or all zeros per lane).
__m128i ApplySign(__m128i v, __m128i sign) { return _mm_sub_epi16(_mm_xor_si128(v, sign), sign); }

// Example: q 4 gives 3, so level 1 dequantises to 2 x 4 x 1 + 3 = 11. An odd q adds q itself.
int DequantAdd(int q) { return (q & 1) ? q : q - 1; }

}  // namespace

int QuantiseInterPortable(std::int16_t* levels, const std::int16_t* coeffs, int q) {
  const std::uint32_t m = QuantMultiplier[q];
  int any = 0;
  for (int i = 0; i < 64; ++i) {
    const int c = coeffs[i];
    // Below the dead zone, 2|c| - q goes negative and is held at 0, so the level is 0.
    const int a = std::max(2 * std::abs(c) - q, 0);
    // Example: q 8 and m 4097 (65536 / 16 + 1): c 40 gives a = 72, and 72 x 4097 >> 17 is 2.
    const int level = static_cast<int>((static_cast<std::uint32_t>(a) * m) >> 17);
    levels[i] = static_cast<std::int16_t>(c < 0 ? -level : level);
    any |= level;
  }
  return any != 0;
}

int QuantiseInter(std::int16_t* levels, const std::int16_t* coeffs, int q) {
  const __m128i qv = _mm_set1_epi16(static_cast<short>(q));
  const __m128i m = _mm_set1_epi16(static_cast<short>(QuantMultiplier[q]));
  __m128i any = _mm_setzero_si128();
#pragma GCC unroll 8
  for (int i = 0; i < 64; i += 8) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coeffs + i));
    const __m128i a = Abs16(c);
    // The unsigned saturating subtract holds values below the zone at 0, like the portable max.
    // 2|c| fits 16 bits because |c| <= 2048.
    const __m128i zone = _mm_subs_epu16(_mm_add_epi16(a, a), qv);
    // mulhi gives (zone x m) >> 16, and the extra shift by 1 makes it >> 17.
    const __m128i level = _mm_srli_epi16(_mm_mulhi_epu16(zone, m), 1);
    any = _mm_or_si128(any, level);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(levels + i), ApplySign(level, _mm_srai_epi16(c, 15)));
  }
  // Returns 1 when some lane of the OR of all levels is not zero.
  return _mm_movemask_epi8(_mm_cmpeq_epi16(any, _mm_setzero_si128())) != 0xFFFF;
}

void DequantiseInterPortable(std::int16_t* coeffs, const std::int16_t* levels, int q) {
  const int add = DequantAdd(q);
  for (int i = 0; i < 64; ++i) {
    const int level = levels[i];
    const int magnitude = 2 * q * std::abs(level) + add;
    coeffs[i] = static_cast<std::int16_t>(level == 0 ? 0 : std::clamp(level > 0 ? magnitude : -magnitude, -2048, 2047));
  }
}

void DequantiseInter(std::int16_t* coeffs, const std::int16_t* levels, int q) {
  const __m128i step = _mm_set1_epi16(static_cast<short>(2 * q));
  const __m128i add = _mm_set1_epi16(static_cast<short>(DequantAdd(q)));
  const __m128i limit = _mm_set1_epi16(2047);
  const __m128i zero = _mm_setzero_si128();
#pragma GCC unroll 8
  for (int i = 0; i < 64; i += 8) {
    const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(levels + i));
    const __m128i sign = _mm_srai_epi16(l, 15);
    // mullo keeps only the low 16 bits, which hold the whole product because 2q|L| <= 65535.
    const __m128i magnitude = _mm_adds_epu16(_mm_mullo_epi16(Abs16(l), step), add);  // unsigned, saturated
    // min(magnitude, 2047 or 2048 for a negative level), unsigned.
    const __m128i bound = _mm_sub_epi16(limit, sign);
    // magnitude - sat(magnitude - bound) is the unsigned minimum. Example: q 5 and L -300 give
    // 3005, which is limited to 2048 and then becomes -2048.
    const __m128i limited = _mm_sub_epi16(magnitude, _mm_subs_epu16(magnitude, bound));
    // Zeroes the lanes whose level is 0, so the added rounding term never makes a 0 level
    // non-zero.
    const __m128i value = _mm_andnot_si128(_mm_cmpeq_epi16(l, zero), ApplySign(limited, sign));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(coeffs + i), value);
  }
}

void SubtractBlockPortable(std::int16_t* diff, const std::uint8_t* src, int srcStride, const std::uint8_t* pred,
                           int predStride) {
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c)
      diff[8 * r + c] = static_cast<std::int16_t>(src[r * srcStride + c] - (pred ? pred[r * predStride + c] : 0));
}

void SubtractBlock(std::int16_t* diff, const std::uint8_t* src, int srcStride, const std::uint8_t* pred,
                   int predStride) {
  const __m128i zero = _mm_setzero_si128();
#pragma GCC unroll 8
  for (int r = 0; r < 8; ++r) {
    // Eight bytes per row are widened to 16 bits by interleaving with zero.
    const __m128i s = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + r * srcStride)), zero);
    const __m128i p = pred ? _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pred + r * predStride)),
                                               zero)
                           : zero;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(diff + 8 * r), _mm_sub_epi16(s, p));
  }
}

void AddResidualPortable(std::uint8_t* dst, int dstStride, const std::uint8_t* pred, int predStride,
                         const std::int16_t* residual) {
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c)
      dst[r * dstStride + c] = static_cast<std::uint8_t>(std::clamp(pred[r * predStride + c] + residual[8 * r + c], 0, 255));
}

void AddResidual(std::uint8_t* dst, int dstStride, const std::uint8_t* pred, int predStride,
                 const std::int16_t* residual) {
  const __m128i zero = _mm_setzero_si128();
#pragma GCC unroll 4
  // Two rows per step. The saturating 16-bit add, then the unsigned saturating pack, limit the
  // result to 0..255, as the portable clamp does even when the sum overflows 16 bits.
  for (int r = 0; r < 8; r += 2) {
    const __m128i p0 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pred + r * predStride)), zero);
    const __m128i p1 =
        _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pred + (r + 1) * predStride)), zero);
    const __m128i s0 = _mm_adds_epi16(p0, _mm_loadu_si128(reinterpret_cast<const __m128i*>(residual + 8 * r)));
    const __m128i s1 = _mm_adds_epi16(p1, _mm_loadu_si128(reinterpret_cast<const __m128i*>(residual + 8 * r + 8)));
    const __m128i out = _mm_packus_epi16(s0, s1);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + r * dstStride), out);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + (r + 1) * dstStride), _mm_srli_si128(out, 8));
  }
}

// Reads count + 1 samples of both `row` and `below`.
void InterpolateRowPortable(std::uint8_t* h, std::uint8_t* v, std::uint8_t* hv, const std::uint8_t* row,
                            const std::uint8_t* below, int count) {
  for (int x = 0; x < count; ++x) {
    h[x] = static_cast<std::uint8_t>((row[x] + row[x + 1] + 1) >> 1);
    v[x] = static_cast<std::uint8_t>((row[x] + below[x] + 1) >> 1);
    hv[x] = static_cast<std::uint8_t>((row[x] + row[x + 1] + below[x] + below[x + 1] + 2) >> 2);
  }
}

void InterpolateRow(std::uint8_t* h, std::uint8_t* v, std::uint8_t* hv, const std::uint8_t* row,
                    const std::uint8_t* below, int count) {
  const __m128i one = _mm_set1_epi8(1);
  // Each step reads `row` and `below` up to x + 16, so the last step reads sample `count`.
  for (int x = 0; x < count; x += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x + 1));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(below + x));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(below + x + 1));
    const __m128i ab = _mm_avg_epu8(a, b), cd = _mm_avg_epu8(c, d);
    // The average of the two rounded averages is one too high exactly where both pairs (or one
    // of them) rounded up and the two averages differ in their lowest bit.
    const __m128i excess = _mm_and_si128(
        _mm_and_si128(_mm_or_si128(_mm_xor_si128(a, b), _mm_xor_si128(c, d)), _mm_xor_si128(ab, cd)), one);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(h + x), ab);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(v + x), _mm_avg_epu8(a, c));
    // Example: a 0, b 1, c 0, d 0 give ab 1 and cd 0. Their average is 1, the excess is 1, so the
    // result is 0, equal to (0 + 1 + 0 + 0 + 2) >> 2.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(hv + x), _mm_sub_epi8(_mm_avg_epu8(ab, cd), excess));
  }
}

// The sum over a size x size block, the same value Sad16 and Sad8 give for sizes 16 and 8.
std::uint32_t SadPortable(const std::uint8_t* a, int as, const std::uint8_t* b, int bs, int size) {
  std::uint32_t sum = 0;
  for (int r = 0; r < size; ++r)
    for (int c = 0; c < size; ++c) sum += static_cast<std::uint32_t>(std::abs(a[r * as + c] - b[r * bs + c]));
  return sum;
}

}  // namespace dvr
