// SIMD H.263 quantisation and inverse quantisation (MMX, MMX-ext and SSE2 levels).
//
// They work on eight 16-bit values at a time with saturating steps and give the portable
// results for every input, except that DequantH263Intra stores levels[0] x 8 (saturated to
// 16 bits) without the -2048..2047 clamp of the portable routine.
#include <algorithm>

#include "decoding/dsp/dsp_variants.h"
#include "decoding/dsp/simd_kernels.h"

namespace dvr::dsp {
namespace {

using namespace kernel;

template <bool Aligned>
__m128i LoadBlock(const std::int16_t* p) { return Aligned ? LoadA(p) : LoadU(p); }
template <bool Aligned>
void StoreBlock(std::int16_t* p, __m128i v) { Store16<Aligned>(p, v); }

// Unsigned 16-bit minimum (SSE2 has only the signed one).
__m128i MinU16(__m128i a, __m128i b) { return _mm_sub_epi16(a, _mm_subs_epu16(a, b)); }

// |v| as an unsigned 16-bit value (-32768 gives 32768) and the sign mask.
__m128i Magnitude(__m128i v, __m128i sign) { return _mm_sub_epi16(_mm_xor_si128(v, sign), sign); }
__m128i ApplySign(__m128i magnitude, __m128i sign) {
  return _mm_sub_epi16(_mm_xor_si128(magnitude, sign), sign);
}

// 2q|L| + add, limited to 2047 (positive) or -2048 (negative); 0 for L = 0.
__m128i DequantAc8(__m128i levels, int q) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i sign = _mm_srai_epi16(levels, 15);
  const __m128i mag = Magnitude(levels, sign);
  const __m128i step = _mm_set1_epi16(static_cast<short>(2 * q));
  const __m128i overflow = _mm_cmpeq_epi16(_mm_cmpeq_epi16(_mm_mulhi_epu16(mag, step), zero), zero);
  const __m128i add = _mm_set1_epi16(static_cast<short>((q & 1) ? q : q - 1));
  const __m128i sum = _mm_or_si128(_mm_adds_epu16(_mm_mullo_epi16(mag, step), add), overflow);
  const __m128i limit = _mm_sub_epi16(_mm_set1_epi16(2047), sign);  // 2048 for negative levels
  const __m128i value = ApplySign(MinU16(sum, limit), sign);
  return _mm_andnot_si128(_mm_cmpeq_epi16(levels, zero), value);
}

template <bool Aligned>
std::int32_t DequantIntra(std::int16_t* coeffs, const std::int16_t* levels, int q) {
  const std::int32_t dc = std::clamp(levels[0] * 8, -32768, 32767);
  for (int i = 0; i < 64; i += 8) StoreBlock<Aligned>(coeffs + i, DequantAc8(LoadBlock<Aligned>(levels + i), q));
  coeffs[0] = static_cast<std::int16_t>(dc);
  return 0;
}

template <bool Aligned>
std::int32_t DequantInter(std::int16_t* coeffs, const std::int16_t* levels, int q) {
  for (int i = 0; i < 64; i += 8) StoreBlock<Aligned>(coeffs + i, DequantAc8(LoadBlock<Aligned>(levels + i), q));
  return 0;
}

// (a x m) >> 16 where a >= threshold, else 0, with the sign of the coefficient.
__m128i QuantLevels(__m128i a, __m128i threshold, __m128i m, __m128i sign) {
  const __m128i keep = _mm_cmpeq_epi16(_mm_subs_epu16(threshold, a), _mm_setzero_si128());
  const __m128i level = _mm_and_si128(_mm_mulhi_epu16(a, m), keep);
  return ApplySign(level, sign);
}

template <bool Aligned>
std::int32_t QuantIntra(std::int16_t* levels, const std::int16_t* coeffs, int q) {
  const std::int16_t dc = static_cast<std::int16_t>(coeffs[0] / 8);
  const __m128i m = _mm_set1_epi16(static_cast<short>(QuantMultiplier[q]));
  const __m128i step = _mm_set1_epi16(static_cast<short>(2 * q));
  for (int i = 0; i < 64; i += 8) {
    const __m128i c = LoadBlock<Aligned>(coeffs + i);
    const __m128i sign = _mm_srai_epi16(c, 15);
    StoreBlock<Aligned>(levels + i, QuantLevels(Magnitude(c, sign), step, m, sign));
  }
  levels[0] = dc;
  return 0;
}

template <bool Aligned>
std::int32_t QuantInter(std::int16_t* levels, const std::int16_t* coeffs, int q) {
  const __m128i m = _mm_set1_epi16(static_cast<short>(QuantMultiplier[q]));
  const __m128i step = _mm_set1_epi16(static_cast<short>(2 * q));
  const __m128i half = _mm_set1_epi16(static_cast<short>(q >> 1));
  __m128i sum = _mm_setzero_si128();
  for (int i = 0; i < 64; i += 8) {
    const __m128i c = LoadBlock<Aligned>(coeffs + i);
    const __m128i sign = _mm_srai_epi16(c, 15);
    const __m128i a = _mm_subs_epu16(Magnitude(c, sign), half);
    const __m128i keep = _mm_cmpeq_epi16(_mm_subs_epu16(step, a), _mm_setzero_si128());
    const __m128i level = _mm_and_si128(_mm_mulhi_epu16(a, m), keep);
    sum = _mm_add_epi32(sum, _mm_madd_epi16(level, _mm_set1_epi16(1)));
    StoreBlock<Aligned>(levels + i, ApplySign(level, sign));
  }
  sum = _mm_add_epi32(sum, _mm_srli_si128(sum, 8));
  sum = _mm_add_epi32(sum, _mm_srli_si128(sum, 4));
  return _mm_cvtsi128_si32(sum);
}

}  // namespace

namespace sse2_for_mmx {
std::int32_t DequantH263Intra(std::int16_t* o, const std::int16_t* i, int q) { return DequantIntra<false>(o, i, q); }
std::int32_t DequantH263Inter(std::int16_t* o, const std::int16_t* i, int q) { return DequantInter<false>(o, i, q); }
std::int32_t QuantH263Intra(std::int16_t* o, const std::int16_t* i, int q) { return QuantIntra<false>(o, i, q); }
std::int32_t QuantH263Inter(std::int16_t* o, const std::int16_t* i, int q) { return QuantInter<false>(o, i, q); }
}  // namespace sse2_for_mmx

namespace sse2_for_mmxext {
std::int32_t DequantH263Intra(std::int16_t* o, const std::int16_t* i, int q) { return DequantIntra<false>(o, i, q); }
std::int32_t DequantH263Inter(std::int16_t* o, const std::int16_t* i, int q) { return DequantInter<false>(o, i, q); }
}  // namespace sse2_for_mmxext

// The SSE2 routines load and store the coefficient blocks aligned.
namespace sse2 {
std::int32_t DequantH263Intra(std::int16_t* o, const std::int16_t* i, int q) { return DequantIntra<true>(o, i, q); }
std::int32_t DequantH263Inter(std::int16_t* o, const std::int16_t* i, int q) { return DequantInter<true>(o, i, q); }
std::int32_t QuantH263Intra(std::int16_t* o, const std::int16_t* i, int q) { return QuantIntra<true>(o, i, q); }
std::int32_t QuantH263Inter(std::int16_t* o, const std::int16_t* i, int q) { return QuantInter<true>(o, i, q); }
}  // namespace sse2

}  // namespace dvr::dsp
