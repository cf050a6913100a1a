// SSE3 routines: the 16x16 half-sample blocks and Sad16x16 with lddqu source loads.
// This file alone is compiled for SSE3; the installers call it only when the processor has it.
#include <pmmintrin.h>

#include "decoding/dsp/dsp_variants.h"
#include "decoding/dsp/simd_kernels.h"

namespace dvr::dsp::sse3 {
namespace {

using kernel::u8;

__m128i Lddqu(const u8* p) { return _mm_lddqu_si128(reinterpret_cast<const __m128i*>(p)); }

template <int Kind>
void Halfpel16(u8* dst, const u8* src, int dstStride, int srcStride) {
#pragma GCC unroll 16
  for (int r = 0; r < 16; ++r, dst += dstStride, src += srcStride) {
    const __m128i a = Lddqu(src);
    __m128i out;
    if constexpr (Kind == 0) out = _mm_avg_epu8(a, Lddqu(src + 1));
    else if constexpr (Kind == 1) out = _mm_avg_epu8(a, Lddqu(src + srcStride));
    else out = kernel::AverageOfFour(a, Lddqu(src + 1), Lddqu(src + srcStride), Lddqu(src + srcStride + 1));
    kernel::StoreA(dst, out);
  }
}

// Four rows a step from one base each, two accumulators (as kernel::Sad).
std::uint32_t Sad16(const u8* cur, const u8* ref, int curStride, int refStride) {
  const std::ptrdiff_t cs = curStride, rs = refStride;
  __m128i acc0 = _mm_setzero_si128(), acc1 = _mm_setzero_si128();
#pragma GCC unroll 4
  for (int r = 0; r < 16; r += 4, cur += 4 * cs, ref += 4 * rs) {
    acc0 = _mm_add_epi64(acc0, _mm_sad_epu8(kernel::LoadA(cur), Lddqu(ref)));
    acc1 = _mm_add_epi64(acc1, _mm_sad_epu8(kernel::LoadA(cur + cs), Lddqu(ref + rs)));
    acc0 = _mm_add_epi64(acc0, _mm_sad_epu8(kernel::LoadA(cur + 2 * cs), Lddqu(ref + 2 * rs)));
    acc1 = _mm_add_epi64(acc1, _mm_sad_epu8(kernel::LoadA(cur + 3 * cs), Lddqu(ref + 3 * rs)));
  }
  return kernel::SumSad(_mm_add_epi64(acc0, acc1));
}

}  // namespace

std::uint32_t CompactSad16x16(const u8* cur, const u8* ref, int stride3, int) { return Sad16(cur, ref, 16, stride3); }
std::uint32_t LibSad16x16(const u8* cur, const u8* ref, int stride3, int) {
  return Sad16(cur, ref, stride3, stride3);
}
void HalfpelH16x16(u8* d, const u8* s, int ds, int ss) { Halfpel16<0>(d, s, ds, ss); }
void HalfpelV16x16(u8* d, const u8* s, int ds, int ss) { Halfpel16<1>(d, s, ds, ss); }
void HalfpelHv16x16(u8* d, const u8* s, int ds, int ss) { Halfpel16<2>(d, s, ds, ss); }

}  // namespace dvr::dsp::sse3
