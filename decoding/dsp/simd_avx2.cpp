// AVX2 builds of the hottest routines, two rows per 256-bit register. The SSE2-level entry points
// (sse2::Idct8x8, sse2:: and sse3::CompactSad16x16) hand over to them on processors with AVX2;
// the results are those of the SSE2 routines bit for bit.
// This file alone is compiled for AVX2; nothing in it runs unless the processor has it.
#include <immintrin.h>

#include "decoding/dsp/dsp_variants.h"

namespace dvr::dsp::avx2 {
namespace {

using u8 = std::uint8_t;

#define DVR_ALWAYS_INLINE __attribute__((always_inline)) inline

// --- SAD -------------------------------------------------------------------------------------

DVR_ALWAYS_INLINE __m256i TwoRows(const u8* p, std::ptrdiff_t stride) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + stride)), 1);
}

// --- inverse DCT -----------------------------------------------------------------------------
//
// The same arithmetic as the SSE2 kernel (simd_transform.cpp): every multiply is a multiply-add of
// a 16-bit pair, rounded by (v + 32768) >> 16 and packed with signed saturation; sums and
// differences saturate at 16 bits except in the sqrt(2) step, which wraps. Each 256-bit register
// carries two 8-lane vectors, so one multiply-add serves two of the SSE2 kernel's products.

DVR_ALWAYS_INLINE __m256i Pair(int c1, int c2) {
  return _mm256_set1_epi32(static_cast<int>((static_cast<unsigned>(c2) << 16) | (static_cast<unsigned>(c1) & 0xFFFFu)));
}
// Constants of the low half (c1, c2) and of the high half (c3, c4).
DVR_ALWAYS_INLINE __m256i Pairs(int c1, int c2, int c3, int c4) {
  const int lo = static_cast<int>((static_cast<unsigned>(c2) << 16) | (static_cast<unsigned>(c1) & 0xFFFFu));
  const int hi = static_cast<int>((static_cast<unsigned>(c4) << 16) | (static_cast<unsigned>(c3) & 0xFFFFu));
  return _mm256_setr_epi32(lo, lo, lo, lo, hi, hi, hi, hi);
}

DVR_ALWAYS_INLINE __m256i Round16(__m256i lo, __m256i hi) {
  const __m256i half = _mm256_set1_epi32(32768);
  return _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(lo, half), 16),
                            _mm256_srai_epi32(_mm256_add_epi32(hi, half), 16));
}

// Per 128-bit half: M(a x c1 + b x c2) of the half's lanes, constants from `k`.
DVR_ALWAYS_INLINE __m256i MulPairs(__m256i lo, __m256i hi, __m256i k) {
  return Round16(_mm256_madd_epi16(lo, k), _mm256_madd_epi16(hi, k));
}

DVR_ALWAYS_INLINE __m256i Low2(__m256i a, __m256i b) { return _mm256_permute2x128_si256(a, b, 0x20); }
DVR_ALWAYS_INLINE __m256i High2(__m256i a, __m256i b) { return _mm256_permute2x128_si256(a, b, 0x31); }

// Eight 8-point inverse transforms, one per lane, from inputs [x1|x3], [x7|x5], [x0|x2], [x4|x6]
// (low half | high half) to outputs [x0|x1], [x7|x6], [x3|x2], [x4|x5].
DVR_ALWAYS_INLINE void IdctLanes(__m256i& in13, __m256i& in75, __m256i& in02, __m256i& in46) {
  // Odd part: t1 | t2 and t3 | t4 from the pairs (x1, x7) | (x3, x5).
  const __m256i oddLo = _mm256_unpacklo_epi16(in13, in75), oddHi = _mm256_unpackhi_epi16(in13, in75);
  const __m256i t12 = MulPairs(oddLo, oddHi, Pairs(32138, 6393, 27246, 18205));
  const __m256i t34 = MulPairs(oddLo, oddHi, Pairs(6393, -32138, -18205, 27246));
  const __m256i t13 = Low2(t12, t34), t24 = High2(t12, t34);
  const __m256i o03 = _mm256_adds_epi16(t13, t24);  // o0 | o3
  const __m256i ab = _mm256_subs_epi16(t13, t24);   // a | b
  // m1 | m2: (a + b) | (a - b), wrapping, plus M(-(a +- b) x 19195).
  const __m256i aa = _mm256_permute4x64_epi64(ab, 0x44), bb = _mm256_permute4x64_epi64(ab, 0xEE);
  const __m256i correction = MulPairs(_mm256_unpacklo_epi16(aa, bb), _mm256_unpackhi_epi16(aa, bb),
                                      Pairs(-19195, -19195, -19195, 19195));
  const __m256i plusMinus = _mm256_setr_epi16(1, 1, 1, 1, 1, 1, 1, 1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m256i m12 = _mm256_add_epi16(_mm256_add_epi16(aa, _mm256_sign_epi16(bb, plusMinus)), correction);
  // Even part: u | p and w | s from the pairs (x0, x4) | (x2, x6).
  const __m256i evenLo = _mm256_unpacklo_epi16(in02, in46), evenHi = _mm256_unpackhi_epi16(in02, in46);
  const __m256i up = MulPairs(evenLo, evenHi, Pairs(23170, 23170, 30274, 12540));
  const __m256i ws = MulPairs(evenLo, evenHi, Pairs(23170, -23170, 12540, -30274));
  const __m256i uw = Low2(up, ws), ps = High2(up, ws);
  const __m256i e01 = _mm256_adds_epi16(uw, ps);  // e0 | e1
  const __m256i e32 = _mm256_subs_epi16(uw, ps);  // e3 | e2
  const __m256i om1 = Low2(o03, m12), om2 = High2(o03, m12);  // o0 | m1, o3 | m2
  in13 = _mm256_adds_epi16(e01, om1);  // x0 | x1
  in75 = _mm256_subs_epi16(e01, om1);  // x7 | x6
  in02 = _mm256_adds_epi16(e32, om2);  // x3 | x2
  in46 = _mm256_subs_epi16(e32, om2);  // x4 | x5
}

// Transposes eight 8-lane vectors given as [v_a|v_e], [v_b|v_f], [v_c|v_g], [v_d|v_h]: result j
// (in [w0|w1], [w2|w3], [w4|w5], [w6|w7]) holds lane j of v_a, v_b, ... v_h in that order.
DVR_ALWAYS_INLINE void Transpose(__m256i& r0, __m256i& r1, __m256i& r2, __m256i& r3) {
  const __m256i a0 = _mm256_unpacklo_epi16(r0, r1), a1 = _mm256_unpackhi_epi16(r0, r1);
  const __m256i a2 = _mm256_unpacklo_epi16(r2, r3), a3 = _mm256_unpackhi_epi16(r2, r3);
  const __m256i b0 = _mm256_unpacklo_epi32(a0, a2), b1 = _mm256_unpackhi_epi32(a0, a2);
  const __m256i b2 = _mm256_unpacklo_epi32(a1, a3), b3 = _mm256_unpackhi_epi32(a1, a3);
  r0 = _mm256_permute4x64_epi64(b0, 0xD8);
  r1 = _mm256_permute4x64_epi64(b1, 0xD8);
  r2 = _mm256_permute4x64_epi64(b2, 0xD8);
  r3 = _mm256_permute4x64_epi64(b3, 0xD8);
}

DVR_ALWAYS_INLINE __m256i LoadRows(const std::int16_t* block, int first, int second) {
  return _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(block + 8 * first))),
      _mm_load_si128(reinterpret_cast<const __m128i*>(block + 8 * second)), 1);
}

DVR_ALWAYS_INLINE void StoreRows(std::int16_t* block, int first, int second, __m256i v) {
  _mm_store_si128(reinterpret_cast<__m128i*>(block + 8 * first), _mm256_castsi256_si128(v));
  _mm_store_si128(reinterpret_cast<__m128i*>(block + 8 * second), _mm256_extracti128_si256(v, 1));
}

}  // namespace

std::uint32_t CompactSad16x16(const u8* cur, const u8* ref, int stride3, int) {
  // The current block's rows are 16 bytes apart: two of them are one 32-byte load.
  const std::ptrdiff_t rs = stride3;
  __m256i acc0 = _mm256_setzero_si256(), acc1 = _mm256_setzero_si256();
#pragma GCC unroll 4
  for (int r = 0; r < 16; r += 4, cur += 64, ref += 4 * rs) {
    const __m256i c01 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cur));
    const __m256i c23 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cur + 32));
    acc0 = _mm256_add_epi64(acc0, _mm256_sad_epu8(c01, TwoRows(ref, rs)));
    acc1 = _mm256_add_epi64(acc1, _mm256_sad_epu8(c23, TwoRows(ref + 2 * rs, rs)));
  }
  const __m256i acc = _mm256_add_epi64(acc0, acc1);
  __m128i sum = _mm_add_epi64(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
  sum = _mm_add_epi64(sum, _mm_unpackhi_epi64(sum, sum));
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(sum));
}

void Idct8x8(std::int16_t* block) {
  // Columns: lane = column, inputs are the rows.
  __m256i r13 = LoadRows(block, 1, 3), r75 = LoadRows(block, 7, 5);
  __m256i r02 = LoadRows(block, 0, 2), r46 = LoadRows(block, 4, 6);
  IdctLanes(r13, r75, r02, r46);  // rows [0|1] [7|6] [3|2] [4|5]
  // Columns as vectors; their lanes are the rows in the order 0 7 3 4 1 6 2 5 (the same for all,
  // which the lane-wise row pass does not mind).
  Transpose(r13, r75, r02, r46);  // columns [0|1] [2|3] [4|5] [6|7]
  __m256i c13 = High2(r13, r75), c75 = High2(r46, r02);
  __m256i c02 = Low2(r13, r75), c46 = Low2(r02, r46);
  IdctLanes(c13, c75, c02, c46);  // output columns [0|1] [7|6] [3|2] [4|5]
  // Back to rows: the transpose wants the columns in their own order, [0|4] [1|5] [2|6] [3|7].
  __m256i w04 = Low2(c13, c46), w15 = High2(c13, c46), w26 = High2(c02, c75), w37 = Low2(c02, c75);
  Transpose(w04, w15, w26, w37);  // rows [0|7] [3|4] [1|6] [2|5]
  StoreRows(block, 0, 7, w04);
  StoreRows(block, 3, 4, w15);
  StoreRows(block, 1, 6, w26);
  StoreRows(block, 2, 5, w37);
}

#undef DVR_ALWAYS_INLINE

}  // namespace dvr::dsp::avx2
