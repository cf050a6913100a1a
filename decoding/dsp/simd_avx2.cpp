// AVX2 builds of the hottest routines on 256-bit registers. The SSE2-level entry points
// (sse2::Idct8x8, sse2::Fdct8x8, sse2:: and sse3::CompactSad16x16) hand over to them on processors with AVX2;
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
// differences saturate at 16 bits except in the sqrt(2) step, which wraps. One 256-bit
// multiply-add computes two of the SSE2 kernel's products, one per 128-bit half.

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

// Eight 8-point inverse transforms, one per lane. Each input vector x_k comes in both halves of
// its register ([x_k|x_k]), so every multiply-add pairs lanes within a half and the butterflies
// need only two swaps of halves. Outputs: [x0|x1], [x7|x6], [x3|x2], [x4|x5] (low half | high).
DVR_ALWAYS_INLINE void IdctLanes(const __m256i x[8], __m256i out[4]) {
  // Odd part: t1 | t3 from the pairs (x1, x7), t2 | t4 from (x3, x5).
  const __m256i t13 = MulPairs(_mm256_unpacklo_epi16(x[1], x[7]), _mm256_unpackhi_epi16(x[1], x[7]),
                               Pairs(32138, 6393, 6393, -32138));
  const __m256i t24 = MulPairs(_mm256_unpacklo_epi16(x[3], x[5]), _mm256_unpackhi_epi16(x[3], x[5]),
                               Pairs(27246, 18205, -18205, 27246));
  const __m256i o03 = _mm256_adds_epi16(t13, t24);  // o0 | o3
  const __m256i ab = _mm256_subs_epi16(t13, t24);   // a | b
  // m2 | m1: (a - b) | (b + a), wrapping, plus M(-(a -+ b) x 19195) from the pairs (a, b) | (b, a).
  const __m256i ba = _mm256_permute4x64_epi64(ab, 0x4E);
  const __m256i correction = MulPairs(_mm256_unpacklo_epi16(ab, ba), _mm256_unpackhi_epi16(ab, ba),
                                      Pairs(-19195, 19195, -19195, -19195));
  const __m256i minusPlus = _mm256_setr_epi16(-1, -1, -1, -1, -1, -1, -1, -1, 1, 1, 1, 1, 1, 1, 1, 1);
  const __m256i m21 = _mm256_add_epi16(_mm256_add_epi16(ab, _mm256_sign_epi16(ba, minusPlus)), correction);
  // Even part: u | w from the pairs (x0, x4), p | s from (x2, x6).
  const __m256i uw = MulPairs(_mm256_unpacklo_epi16(x[0], x[4]), _mm256_unpackhi_epi16(x[0], x[4]),
                              Pairs(23170, 23170, 23170, -23170));
  const __m256i ps = MulPairs(_mm256_unpacklo_epi16(x[2], x[6]), _mm256_unpackhi_epi16(x[2], x[6]),
                              Pairs(30274, 12540, 12540, -30274));
  const __m256i e01 = _mm256_adds_epi16(uw, ps);  // e0 | e1
  const __m256i e32 = _mm256_subs_epi16(uw, ps);  // e3 | e2
  const __m256i om1 = _mm256_blend_epi32(o03, m21, 0xF0);        // o0 | m1
  const __m256i om2 = _mm256_permute2x128_si256(o03, m21, 0x21);  // o3 | m2
  out[0] = _mm256_adds_epi16(e01, om1);  // x0 | x1
  out[1] = _mm256_subs_epi16(e01, om1);  // x7 | x6
  out[2] = _mm256_adds_epi16(e32, om2);  // x3 | x2
  out[3] = _mm256_subs_epi16(e32, om2);  // x4 | x5
}

// The first two steps of an 8x8 transpose of eight 8-lane vectors given as [v_a|v_e], [v_b|v_f],
// [v_c|v_g], [v_d|v_h]: b[i] then holds, for the lanes j = 2i and 2i + 1, lane j of v_a..v_d in
// its 64-bit words 0 and 1 and lane j of v_e..v_h in words 2 and 3.
DVR_ALWAYS_INLINE void TransposeSteps(const __m256i r[4], __m256i b[4]) {
  const __m256i a0 = _mm256_unpacklo_epi16(r[0], r[1]), a1 = _mm256_unpackhi_epi16(r[0], r[1]);
  const __m256i a2 = _mm256_unpacklo_epi16(r[2], r[3]), a3 = _mm256_unpackhi_epi16(r[2], r[3]);
  b[0] = _mm256_unpacklo_epi32(a0, a2);
  b[1] = _mm256_unpackhi_epi32(a0, a2);
  b[2] = _mm256_unpacklo_epi32(a1, a3);
  b[3] = _mm256_unpackhi_epi32(a1, a3);
}

DVR_ALWAYS_INLINE void StoreRows(std::int16_t* block, int first, int second, __m256i v) {
  _mm_store_si128(reinterpret_cast<__m128i*>(block + 8 * first), _mm256_castsi256_si128(v));
  _mm_store_si128(reinterpret_cast<__m128i*>(block + 8 * second), _mm256_extracti128_si256(v, 1));
}

// --- forward DCT ------------------------------------------------------------------------------
//
// The SSE2 kernel's arithmetic (simd_transform.cpp) on eight 32-bit lanes: a whole row or column per
// register, so each pass is one transform of eight lanes, and every multiply keeps the low 32 bits
// of the product as the SSE2 kernel's does.

DVR_ALWAYS_INLINE __m256i Mul(__m256i a, std::int32_t c) { return _mm256_mullo_epi32(a, _mm256_set1_epi32(c)); }

DVR_ALWAYS_INLINE __m256i Descale(__m256i x, int n) {
  return _mm256_srai_epi32(_mm256_add_epi32(x, _mm256_set1_epi32(1 << (n - 1))), n);
}

template <bool FirstPass>
DVR_ALWAYS_INLINE void FdctLanes(const __m256i d[8], __m256i out[8]) {
  constexpr int kConstBits = 13, kPass1Bits = 2;
  constexpr int oddShift = FirstPass ? kConstBits - kPass1Bits : kConstBits + kPass1Bits;
  const __m256i tmp0 = _mm256_add_epi32(d[0], d[7]), tmp7 = _mm256_sub_epi32(d[0], d[7]);
  const __m256i tmp1 = _mm256_add_epi32(d[1], d[6]), tmp6 = _mm256_sub_epi32(d[1], d[6]);
  const __m256i tmp2 = _mm256_add_epi32(d[2], d[5]), tmp5 = _mm256_sub_epi32(d[2], d[5]);
  const __m256i tmp3 = _mm256_add_epi32(d[3], d[4]), tmp4 = _mm256_sub_epi32(d[3], d[4]);
  const __m256i tmp10 = _mm256_add_epi32(tmp0, tmp3), tmp13 = _mm256_sub_epi32(tmp0, tmp3);
  const __m256i tmp11 = _mm256_add_epi32(tmp1, tmp2), tmp12 = _mm256_sub_epi32(tmp1, tmp2);
  if (FirstPass) {
    out[0] = _mm256_slli_epi32(_mm256_add_epi32(tmp10, tmp11), kPass1Bits);
    out[4] = _mm256_slli_epi32(_mm256_sub_epi32(tmp10, tmp11), kPass1Bits);
  } else {
    out[0] = Descale(_mm256_add_epi32(tmp10, tmp11), kPass1Bits);
    out[4] = Descale(_mm256_sub_epi32(tmp10, tmp11), kPass1Bits);
  }
  const __m256i z1e = Mul(_mm256_add_epi32(tmp12, tmp13), 4433);
  out[2] = Descale(_mm256_add_epi32(z1e, Mul(tmp13, 6270)), oddShift);
  out[6] = Descale(_mm256_sub_epi32(z1e, Mul(tmp12, 15137)), oddShift);
  const __m256i z3s = _mm256_add_epi32(tmp4, tmp6), z4s = _mm256_add_epi32(tmp5, tmp7);
  const __m256i z5 = Mul(_mm256_add_epi32(z3s, z4s), 9633);
  const __m256i p4 = Mul(tmp4, 2446), p5 = Mul(tmp5, 16819), p6 = Mul(tmp6, 25172), p7 = Mul(tmp7, 12299);
  const __m256i z1 = Mul(_mm256_add_epi32(tmp4, tmp7), -7373);
  const __m256i z2 = Mul(_mm256_add_epi32(tmp5, tmp6), -20995);
  const __m256i z3 = _mm256_add_epi32(Mul(z3s, -16069), z5);
  const __m256i z4 = _mm256_add_epi32(Mul(z4s, -3196), z5);
  out[7] = Descale(_mm256_add_epi32(_mm256_add_epi32(p4, z1), z3), oddShift);
  out[5] = Descale(_mm256_add_epi32(_mm256_add_epi32(p5, z2), z4), oddShift);
  out[3] = Descale(_mm256_add_epi32(_mm256_add_epi32(p6, z2), z3), oddShift);
  out[1] = Descale(_mm256_add_epi32(_mm256_add_epi32(p7, z1), z4), oddShift);
}

// Transposes eight vectors of eight 32-bit lanes.
DVR_ALWAYS_INLINE void Transpose8x8Epi32(const __m256i r[8], __m256i t[8]) {
  __m256i a[8], b[8];
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) {
    a[2 * i] = _mm256_unpacklo_epi32(r[2 * i], r[2 * i + 1]);
    a[2 * i + 1] = _mm256_unpackhi_epi32(r[2 * i], r[2 * i + 1]);
  }
#pragma GCC unroll 2
  for (int i = 0; i < 2; ++i) {
    b[4 * i] = _mm256_unpacklo_epi64(a[4 * i], a[4 * i + 2]);
    b[4 * i + 1] = _mm256_unpackhi_epi64(a[4 * i], a[4 * i + 2]);
    b[4 * i + 2] = _mm256_unpacklo_epi64(a[4 * i + 1], a[4 * i + 3]);
    b[4 * i + 3] = _mm256_unpackhi_epi64(a[4 * i + 1], a[4 * i + 3]);
  }
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) {
    t[i] = _mm256_permute2x128_si256(b[i], b[i + 4], 0x20);
    t[i + 4] = _mm256_permute2x128_si256(b[i], b[i + 4], 0x31);
  }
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
  // Columns: lane = column, the inputs are the rows, each in both halves of its register.
  __m256i x[8], rows[4], b[4];
#pragma GCC unroll 8
  for (int k = 0; k < 8; ++k) {
    x[k] = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(block + 8 * k)));
  }
  IdctLanes(x, rows);  // rows [0|1] [7|6] [3|2] [4|5]
  // Rows: lane = row, in the order 0 7 3 4 1 6 2 5 (the same for every vector, which the lane-wise
  // transform does not mind); each column in both halves of its register.
  TransposeSteps(rows, b);
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) {
    x[2 * i] = _mm256_permute4x64_epi64(b[i], 0x88);
    x[2 * i + 1] = _mm256_permute4x64_epi64(b[i], 0xDD);
  }
  __m256i columns[4];
  IdctLanes(x, columns);  // output columns [0|1] [7|6] [3|2] [4|5]
  // Back to rows: row r in the order of the lanes above, its samples in the column order
  // 0 7 3 4 1 6 2 5, put back in order within each half.
  TransposeSteps(columns, b);
  const __m256i order = _mm256_setr_epi8(0, 1, 8, 9, 12, 13, 4, 5, 6, 7, 14, 15, 10, 11, 2, 3,  //
                                         0, 1, 8, 9, 12, 13, 4, 5, 6, 7, 14, 15, 10, 11, 2, 3);
  const int rowOf[8] = {0, 7, 3, 4, 1, 6, 2, 5};
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) {
    const __m256i two = _mm256_shuffle_epi8(_mm256_permute4x64_epi64(b[i], 0xD8), order);
    StoreRows(block, rowOf[2 * i], rowOf[2 * i + 1], two);
  }
}

void Fdct8x8(std::int16_t* block) {
  __m256i r[8], d[8], out[8];
#pragma GCC unroll 8
  for (int i = 0; i < 8; ++i) r[i] = _mm256_cvtepi16_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(block + 8 * i)));
  Transpose8x8Epi32(r, d);  // d[k]: column k, lane = row
  FdctLanes<true>(d, out);  // out[k]: coefficient k of each row
  Transpose8x8Epi32(out, d);  // d[k]: row k, lane = column
  FdctLanes<false>(d, out);
  const __m256i four = _mm256_set1_epi32(4);
#pragma GCC unroll 4
  for (int k = 0; k < 8; k += 2) {
    const __m256i a = _mm256_srai_epi32(_mm256_add_epi32(out[k], four), 3);
    const __m256i b = _mm256_srai_epi32(_mm256_add_epi32(out[k + 1], four), 3);
    StoreRows(block, k, k + 1, _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8));
  }
}

#undef DVR_ALWAYS_INLINE

}  // namespace dvr::dsp::avx2
