// SIMD 8x8 transforms of the MMX, MMX-ext and SSE2 levels.
//
// Idct8x8: the reference 16-bit fixed-point transform computed on eight columns (then eight
// rows) at once with multiply-add pairs. Unlike the reference routine its sums saturate at 16
// bits instead of wrapping and its row pass does not clamp to -512..511; otherwise the samples
// are the reference's.
// Fdct8x8: the accurate integer forward DCT on four 32-bit lanes; the same results as the
// portable routine for the inputs the encoder gives it (differences of 8-bit samples).
#include "decoding/dsp/dsp_variants.h"
#include "decoding/dsp/simd_kernels.h"

namespace dvr::dsp {
namespace {

using namespace kernel;

// The inverse transform's pieces inline into every routine built from them, also into each
// processor-specific build of one routine (see sse2::Idct8x8).
#define DVR_ALWAYS_INLINE __attribute__((always_inline)) inline

DVR_ALWAYS_INLINE void Transpose8x8(__m128i r[8]) {
  const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
  const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
  const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
  const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
  const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
  const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
  const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
  const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
  r[0] = _mm_unpacklo_epi64(b0, b4);
  r[1] = _mm_unpackhi_epi64(b0, b4);
  r[2] = _mm_unpacklo_epi64(b1, b5);
  r[3] = _mm_unpackhi_epi64(b1, b5);
  r[4] = _mm_unpacklo_epi64(b2, b6);
  r[5] = _mm_unpackhi_epi64(b2, b6);
  r[6] = _mm_unpacklo_epi64(b3, b7);
  r[7] = _mm_unpackhi_epi64(b3, b7);
}

DVR_ALWAYS_INLINE __m128i PairConstant(int c1, int c2) {
  return _mm_set1_epi32(static_cast<int>((static_cast<unsigned>(c2) << 16) | (static_cast<unsigned>(c1) & 0xFFFFu)));
}

// (v + 32768) >> 16 of 32-bit sums, packed back to 16 bits.
DVR_ALWAYS_INLINE __m128i Round16(__m128i lo, __m128i hi) {
  const __m128i half = _mm_set1_epi32(32768);
  return _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(lo, half), 16), _mm_srai_epi32(_mm_add_epi32(hi, half), 16));
}

// M(a x c1 + b x c2) per lane.
DVR_ALWAYS_INLINE __m128i MulPair(__m128i a, __m128i b, int c1, int c2) {
  const __m128i k = PairConstant(c1, c2);
  return Round16(_mm_madd_epi16(_mm_unpacklo_epi16(a, b), k), _mm_madd_epi16(_mm_unpackhi_epi16(a, b), k));
}

// M((a + s b) x 46341), s = +1 or -1, as 16 bits. 46341 = 65536 - 19195, and the 65536 part
// passes the rounding shift whole: the result is (a + s b) + M(-(a + s b) x 19195), both terms
// taken modulo 2^16 as the 32-bit wrap and the 16-bit pack leave them. One multiply-add per half
// instead of two.
DVR_ALWAYS_INLINE __m128i MulSqrt2(__m128i a, __m128i b, int s) {
  const __m128i k = PairConstant(-19195, -s * 19195);
  const __m128i correction = Round16(_mm_madd_epi16(_mm_unpacklo_epi16(a, b), k), _mm_madd_epi16(_mm_unpackhi_epi16(a, b), k));
  return _mm_add_epi16(s > 0 ? _mm_add_epi16(a, b) : _mm_sub_epi16(a, b), correction);
}

// Eight independent 8-point inverse transforms, input k of each in lane of x[k].
DVR_ALWAYS_INLINE void IdctLanes(__m128i x[8]) {
  const __m128i t1 = MulPair(x[1], x[7], 32138, 6393);
  const __m128i t2 = MulPair(x[3], x[5], 27246, 18205);
  const __m128i t3 = MulPair(x[1], x[7], 6393, -32138);
  const __m128i t4 = MulPair(x[3], x[5], -18205, 27246);
  const __m128i a = _mm_subs_epi16(t1, t2), b = _mm_subs_epi16(t3, t4);
  const __m128i o0 = _mm_adds_epi16(t1, t2), o3 = _mm_adds_epi16(t3, t4);
  const __m128i u = MulPair(x[0], x[4], 23170, 23170), w = MulPair(x[0], x[4], 23170, -23170);
  const __m128i p = MulPair(x[2], x[6], 30274, 12540), s = MulPair(x[2], x[6], 12540, -30274);
  const __m128i e0 = _mm_adds_epi16(u, p), e3 = _mm_subs_epi16(u, p);
  const __m128i e1 = _mm_adds_epi16(w, s), e2 = _mm_subs_epi16(w, s);
  const __m128i m1 = MulSqrt2(a, b, 1), m2 = MulSqrt2(a, b, -1);
  x[0] = _mm_adds_epi16(e0, o0);
  x[1] = _mm_adds_epi16(e1, m1);
  x[2] = _mm_adds_epi16(e2, m2);
  x[3] = _mm_adds_epi16(e3, o3);
  x[4] = _mm_subs_epi16(e3, o3);
  x[5] = _mm_subs_epi16(e2, m2);
  x[6] = _mm_subs_epi16(e1, m1);
  x[7] = _mm_subs_epi16(e0, o0);
}

// The lane passes, transposes and multiplies inline into one body whose 8 rows stay in registers;
// called, each pass would hand its rows over through memory.
template <bool Aligned>
DVR_ALWAYS_INLINE void IdctKernel(std::int16_t* block) {
  __m128i r[8];
#pragma GCC unroll 8
  for (int i = 0; i < 8; ++i) r[i] = Aligned ? LoadA(block + 8 * i) : LoadU(block + 8 * i);
  IdctLanes(r);  // columns: lane = column
  Transpose8x8(r);
  IdctLanes(r);  // rows: lane = row
  Transpose8x8(r);
#pragma GCC unroll 8
  for (int i = 0; i < 8; ++i) Store16<Aligned>(block + 8 * i, r[i]);
}

// --- forward transform on 32-bit lanes ----------------------------------------------------

__m128i Mul32(__m128i a, std::int32_t c) {
  const __m128i k = _mm_set1_epi32(c);
  const __m128i even = _mm_mul_epu32(a, k);
  const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), k);
  return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                            _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

__m128i Descale(__m128i x, int n) {
  return _mm_sra_epi32(_mm_add_epi32(x, _mm_set1_epi32(1 << (n - 1))), _mm_cvtsi32_si128(n));
}

template <bool FirstPass>
void FdctLanes(const __m128i d[8], __m128i out[8]) {
  constexpr int kConstBits = 13, kPass1Bits = 2;
  const int oddShift = FirstPass ? kConstBits - kPass1Bits : kConstBits + kPass1Bits;
  const __m128i tmp0 = _mm_add_epi32(d[0], d[7]), tmp7 = _mm_sub_epi32(d[0], d[7]);
  const __m128i tmp1 = _mm_add_epi32(d[1], d[6]), tmp6 = _mm_sub_epi32(d[1], d[6]);
  const __m128i tmp2 = _mm_add_epi32(d[2], d[5]), tmp5 = _mm_sub_epi32(d[2], d[5]);
  const __m128i tmp3 = _mm_add_epi32(d[3], d[4]), tmp4 = _mm_sub_epi32(d[3], d[4]);
  const __m128i tmp10 = _mm_add_epi32(tmp0, tmp3), tmp13 = _mm_sub_epi32(tmp0, tmp3);
  const __m128i tmp11 = _mm_add_epi32(tmp1, tmp2), tmp12 = _mm_sub_epi32(tmp1, tmp2);
  if (FirstPass) {
    out[0] = _mm_slli_epi32(_mm_add_epi32(tmp10, tmp11), kPass1Bits);
    out[4] = _mm_slli_epi32(_mm_sub_epi32(tmp10, tmp11), kPass1Bits);
  } else {
    out[0] = Descale(_mm_add_epi32(tmp10, tmp11), kPass1Bits);
    out[4] = Descale(_mm_sub_epi32(tmp10, tmp11), kPass1Bits);
  }
  const __m128i z1e = Mul32(_mm_add_epi32(tmp12, tmp13), 4433);
  out[2] = Descale(_mm_add_epi32(z1e, Mul32(tmp13, 6270)), oddShift);
  out[6] = Descale(_mm_sub_epi32(z1e, Mul32(tmp12, 15137)), oddShift);
  const __m128i z3s = _mm_add_epi32(tmp4, tmp6), z4s = _mm_add_epi32(tmp5, tmp7);
  const __m128i z5 = Mul32(_mm_add_epi32(z3s, z4s), 9633);
  const __m128i p4 = Mul32(tmp4, 2446), p5 = Mul32(tmp5, 16819), p6 = Mul32(tmp6, 25172), p7 = Mul32(tmp7, 12299);
  const __m128i z1 = Mul32(_mm_add_epi32(tmp4, tmp7), -7373);
  const __m128i z2 = Mul32(_mm_add_epi32(tmp5, tmp6), -20995);
  const __m128i z3 = _mm_add_epi32(Mul32(z3s, -16069), z5);
  const __m128i z4 = _mm_add_epi32(Mul32(z4s, -3196), z5);
  out[7] = Descale(_mm_add_epi32(_mm_add_epi32(p4, z1), z3), oddShift);
  out[5] = Descale(_mm_add_epi32(_mm_add_epi32(p5, z2), z4), oddShift);
  out[3] = Descale(_mm_add_epi32(_mm_add_epi32(p6, z2), z3), oddShift);
  out[1] = Descale(_mm_add_epi32(_mm_add_epi32(p7, z1), z4), oddShift);
}

void Transpose4x4(__m128i& a, __m128i& b, __m128i& c, __m128i& d) {
  const __m128i t0 = _mm_unpacklo_epi32(a, b), t1 = _mm_unpacklo_epi32(c, d);
  const __m128i t2 = _mm_unpackhi_epi32(a, b), t3 = _mm_unpackhi_epi32(c, d);
  a = _mm_unpacklo_epi64(t0, t1);
  b = _mm_unpackhi_epi64(t0, t1);
  c = _mm_unpacklo_epi64(t2, t3);
  d = _mm_unpackhi_epi64(t2, t3);
}

__m128i WidenLo(__m128i v) { return _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16); }
__m128i WidenHi(__m128i v) { return _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16); }

template <bool Aligned>
__attribute__((flatten)) void FdctKernel(std::int16_t* block) {
  __m128i r[8];
  for (int i = 0; i < 8; ++i) r[i] = Aligned ? LoadA(block + 8 * i) : LoadU(block + 8 * i);
  Transpose8x8(r);  // r[k] = column k, lane = row
  // Rows pass: lanes are rows 0-3 (lo) and 4-7 (hi); result w[k] = coefficient k of each row.
  __m128i in[8], lo[8], hi[8];
  for (int k = 0; k < 8; ++k) in[k] = WidenLo(r[k]);
  FdctLanes<true>(in, lo);
  for (int k = 0; k < 8; ++k) in[k] = WidenHi(r[k]);
  FdctLanes<true>(in, hi);
  // Turn to lane = column: c0[i] holds row i, columns 0-3; c1[i] columns 4-7.
  __m128i c0[8], c1[8];
  // Blocks of the workspace: lo[k] lanes rows 0-3 of column k; hi[k] rows 4-7.
  __m128i q[4][4];
  for (int half = 0; half < 2; ++half) {
    const __m128i* src = half == 0 ? lo : hi;  // rows 4 * half ..
    for (int cb = 0; cb < 2; ++cb) {           // columns 4 * cb ..
      __m128i a = src[4 * cb], b = src[4 * cb + 1], c = src[4 * cb + 2], d = src[4 * cb + 3];
      Transpose4x4(a, b, c, d);  // now rows 4 * half + 0..3, lanes = columns 4 * cb + 0..3
      q[2 * half + cb][0] = a;
      q[2 * half + cb][1] = b;
      q[2 * half + cb][2] = c;
      q[2 * half + cb][3] = d;
    }
  }
  for (int i = 0; i < 8; ++i) {
    const int half = i / 4;
    c0[i] = q[2 * half][i % 4];
    c1[i] = q[2 * half + 1][i % 4];
  }
  __m128i f0[8], f1[8];
  FdctLanes<false>(c0, f0);
  FdctLanes<false>(c1, f1);
  const __m128i four = _mm_set1_epi32(4);
  for (int k = 0; k < 8; ++k) {
    const __m128i a = _mm_srai_epi32(_mm_add_epi32(f0[k], four), 3);
    const __m128i b = _mm_srai_epi32(_mm_add_epi32(f1[k], four), 3);
    Store16<Aligned>(block + 8 * k, _mm_packs_epi32(a, b));
  }
}

}  // namespace

namespace sse2_for_mmx {
void Idct8x8(std::int16_t* block) { IdctKernel<false>(block); }
void Fdct8x8(std::int16_t* block) { FdctKernel<false>(block); }
}  // namespace sse2_for_mmx
namespace sse2_for_mmxext {
void Idct8x8(std::int16_t* block) { IdctKernel<false>(block); }
void Fdct8x8(std::int16_t* block) { FdctKernel<false>(block); }
}  // namespace sse2_for_mmxext
// The SSE2 routines load and store the coefficient block aligned. avx::Idct8x8 is the
// three-operand encoding of the same SSE2 operations (identical results), which drops the register
// copies that half the two-operand code spends on keeping its inputs; the installers put it (or
// the AVX2 build) into the table where the processor has AVX.
namespace sse2 {
void Idct8x8(std::int16_t* block) { IdctKernel<true>(block); }
void Fdct8x8(std::int16_t* block) { FdctKernel<true>(block); }
}  // namespace sse2
namespace avx {
__attribute__((target("avx"))) void Idct8x8(std::int16_t* block) { IdctKernel<true>(block); }
}  // namespace avx

#undef DVR_ALWAYS_INLINE

}  // namespace dvr::dsp
