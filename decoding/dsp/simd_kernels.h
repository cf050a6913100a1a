// SSE2 building blocks shared by the SIMD routines of every feature level.
//
// Internal to the DSP folder. The fixed-count row loops carry `#pragma GCC unroll`: at -O2 the
// compiler keeps them as loops, and a loop's counter and branch cost as much as its body here. The routines of one operation at different levels are separate
// functions (the installers and their tests tell them apart) built from one kernel here.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace dvr::dsp::kernel {

using u8 = std::uint8_t;

inline __m128i Load8(const void* p) { return _mm_loadl_epi64(static_cast<const __m128i*>(p)); }
inline void Store8(void* p, __m128i v) { _mm_storel_epi64(static_cast<__m128i*>(p), v); }
inline __m128i LoadU(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void StoreU(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
inline __m128i LoadA(const void* p) { return _mm_load_si128(static_cast<const __m128i*>(p)); }
inline void StoreA(void* p, __m128i v) { _mm_store_si128(static_cast<__m128i*>(p), v); }

template <bool Aligned>
inline void Store16(void* p, __m128i v) {
  if constexpr (Aligned) StoreA(p, v); else StoreU(p, v);
}

// The exact (a + b + c + d + 2) >> 2 from byte averages: the average of the two rounded
// averages, minus 1 where the rounding of both went up.
inline __m128i AverageOfFour(__m128i a, __m128i b, __m128i c, __m128i d) {
  const __m128i ab = _mm_avg_epu8(a, b);
  const __m128i cd = _mm_avg_epu8(c, d);
  const __m128i odd = _mm_and_si128(_mm_or_si128(_mm_xor_si128(a, b), _mm_xor_si128(c, d)), _mm_xor_si128(ab, cd));
  return _mm_sub_epi8(_mm_avg_epu8(ab, cd), _mm_and_si128(odd, _mm_set1_epi8(1)));
}

// Half-sample blocks. Kind 0 horizontal, 1 vertical, 2 both.
template <int Kind, int Size, bool AlignedStore>
inline void Halfpel(u8* dst, const u8* src, int dstStride, int srcStride) {
#pragma GCC unroll 16
  for (int r = 0; r < Size; ++r, dst += dstStride, src += srcStride) {
    if constexpr (Size == 16) {
      const __m128i a = LoadU(src);
      __m128i out;
      if constexpr (Kind == 0) out = _mm_avg_epu8(a, LoadU(src + 1));
      else if constexpr (Kind == 1) out = _mm_avg_epu8(a, LoadU(src + srcStride));
      else out = AverageOfFour(a, LoadU(src + 1), LoadU(src + srcStride), LoadU(src + srcStride + 1));
      Store16<AlignedStore>(dst, out);
    } else {
      const __m128i a = Load8(src);
      __m128i out;
      if constexpr (Kind == 0) out = _mm_avg_epu8(a, Load8(src + 1));
      else if constexpr (Kind == 1) out = _mm_avg_epu8(a, Load8(src + srcStride));
      else out = AverageOfFour(a, Load8(src + 1), Load8(src + srcStride), Load8(src + srcStride + 1));
      Store8(dst, out);
    }
  }
}

inline std::uint32_t SumSad(__m128i acc) {
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(acc) + _mm_cvtsi128_si32(_mm_srli_si128(acc, 8)));
}

// Sum of absolute differences; cur rows curStride apart, ref rows refStride apart. Four rows a
// step, addressed from one base each (base, +stride, +2 stride, +3 stride) into two accumulators:
// two pointer updates per four rows instead of one per row.
template <int Size, bool AlignedCur>
inline std::uint32_t Sad(const u8* cur, const u8* ref, int curStride, int refStride) {
  const std::ptrdiff_t cs = curStride, rs = refStride;
  auto row = [&](const u8* c, const u8* r) {
    if constexpr (Size == 16) return _mm_sad_epu8(AlignedCur ? LoadA(c) : LoadU(c), LoadU(r));
    else return _mm_sad_epu8(Load8(c), Load8(r));
  };
  __m128i acc0 = _mm_setzero_si128(), acc1 = _mm_setzero_si128();
#pragma GCC unroll 4
  for (int r = 0; r < Size; r += 4, cur += 4 * cs, ref += 4 * rs) {
    acc0 = _mm_add_epi64(acc0, row(cur, ref));
    acc1 = _mm_add_epi64(acc1, row(cur + cs, ref + rs));
    acc0 = _mm_add_epi64(acc0, row(cur + 2 * cs, ref + 2 * rs));
    acc1 = _mm_add_epi64(acc1, row(cur + 3 * cs, ref + 3 * rs));
  }
  return SumSad(_mm_add_epi64(acc0, acc1));
}

// Sum of absolute differences of a 16x16 block, written out by hand: at -O2 the compiler loads all
// 32 rows up front, runs out of registers and spills, and never folds a load into psadbw. Here each
// group of four rows is two pairs of loads and psadbw into two accumulators (the first pair starts
// them), addressed from one base per block (+stride, +2 stride, +3 stride); between groups both
// bases step by four rows. An aligned current block is read by psadbw itself. REF_LOAD is the
// instruction that reads the reference rows (movdqu, or lddqu in the SSE3 routines).
#define DVR_SAD16_REF_ROW0 "(%[r])"
#define DVR_SAD16_REF_ROW1 "(%[r],%[s])"
#define DVR_SAD16_REF_ROW2 "(%[r],%[s],2)"
#define DVR_SAD16_REF_ROW3 "(%[r],%[s3])"
#define DVR_SAD16_CUR_ROW0 "(%[c])"
#define DVR_SAD16_CUR_ROW1 "(%[c],%[cs])"
#define DVR_SAD16_CUR_ROW2 "(%[c],%[cs],2)"
#define DVR_SAD16_CUR_ROW3 "(%[c],%[cs3])"
#define DVR_SAD16_ROW(CUR_ROW, REG, ROW) REF_LOAD " " DVR_SAD16_REF_##ROW ", " REG "\n\t" CUR_ROW(DVR_SAD16_CUR_##ROW, REG)
#define DVR_SAD16_ADD "paddq %[a], %[acc0]\n\tpaddq %[b], %[acc1]\n\t"
#define DVR_SAD16_FIRST4(CUR_ROW)                                                          \
  DVR_SAD16_ROW(CUR_ROW, "%[acc0]", ROW0) DVR_SAD16_ROW(CUR_ROW, "%[acc1]", ROW1)          \
  DVR_SAD16_ROW(CUR_ROW, "%[a]", ROW2) DVR_SAD16_ROW(CUR_ROW, "%[b]", ROW3) DVR_SAD16_ADD
#define DVR_SAD16_NEXT4(CUR_ROW)                                                           \
  "lea (%[r],%[s],4), %[r]\n\tlea (%[c],%[cs],4), %[c]\n\t"                                \
  DVR_SAD16_ROW(CUR_ROW, "%[a]", ROW0) DVR_SAD16_ROW(CUR_ROW, "%[b]", ROW1) DVR_SAD16_ADD  \
  DVR_SAD16_ROW(CUR_ROW, "%[a]", ROW2) DVR_SAD16_ROW(CUR_ROW, "%[b]", ROW3) DVR_SAD16_ADD
#define DVR_SAD16_ALIGNED_CUR(MEM, REG) "psadbw " MEM ", " REG "\n\t"
#define DVR_SAD16_UNALIGNED_CUR(MEM, REG) "movdqu " MEM ", %[t]\n\tpsadbw %[t], " REG "\n\t"
// The asm reads the 16 rows of both blocks and nothing else; it ends adding both accumulators and
// their two halves.
#define DVR_SAD16_BODY(CUR_ROW)                                                                  \
  __m128i acc0, acc1, a, b, t;                                                                   \
  std::uint32_t sum;                                                                             \
  asm(DVR_SAD16_FIRST4(CUR_ROW) DVR_SAD16_NEXT4(CUR_ROW) DVR_SAD16_NEXT4(CUR_ROW)                \
          DVR_SAD16_NEXT4(CUR_ROW)                                                               \
      "paddq %[acc1], %[acc0]\n\t"                                                               \
      "pshufd $0xEE, %[acc0], %[a]\n\t"                                                          \
      "paddq %[a], %[acc0]\n\t"                                                                  \
      "movd %[acc0], %[sum]\n\t"                                                                 \
      : [acc0] "=&x"(acc0), [acc1] "=&x"(acc1), [a] "=&x"(a), [b] "=&x"(b), [t] "=&x"(t),        \
        [c] "+r"(cur), [r] "+r"(ref), [sum] "=r"(sum)                                            \
      : [s] "r"(refStride), [s3] "r"(3 * refStride), [cs] "r"(curStride), [cs3] "r"(3 * curStride) \
      : "memory");                                                                               \
  (void)t;                                                                                       \
  return sum

#define REF_LOAD "movdqu"
// `cur` 16-byte aligned.
inline std::uint32_t Sad16AlignedCur(const u8* cur, const u8* ref, std::ptrdiff_t curStride,
                                     std::ptrdiff_t refStride) {
  DVR_SAD16_BODY(DVR_SAD16_ALIGNED_CUR);
}
inline std::uint32_t Sad16UnalignedCur(const u8* cur, const u8* ref, std::ptrdiff_t curStride,
                                       std::ptrdiff_t refStride) {
  DVR_SAD16_BODY(DVR_SAD16_UNALIGNED_CUR);
}
#undef REF_LOAD
#define REF_LOAD "lddqu"
// The same with lddqu reference loads, for the SSE3 routines; `cur` 16-byte aligned.
inline std::uint32_t Sad16AlignedCurLddqu(const u8* cur, const u8* ref, std::ptrdiff_t curStride,
                                          std::ptrdiff_t refStride) {
  DVR_SAD16_BODY(DVR_SAD16_ALIGNED_CUR);
}
#undef REF_LOAD
#undef DVR_SAD16_BODY
#undef DVR_SAD16_UNALIGNED_CUR
#undef DVR_SAD16_ALIGNED_CUR
#undef DVR_SAD16_NEXT4
#undef DVR_SAD16_FIRST4
#undef DVR_SAD16_ADD
#undef DVR_SAD16_ROW

}  // namespace dvr::dsp::kernel
