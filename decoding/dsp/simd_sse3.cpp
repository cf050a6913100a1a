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

}  // namespace

std::uint32_t CompactSad16x16(const u8* cur, const u8* ref, int stride3, int) {
  return kernel::Sad16AlignedCurLddqu(cur, ref, 16, stride3);
}
std::uint32_t LibSad16x16(const u8* cur, const u8* ref, int stride3, int) {
  return kernel::Sad16AlignedCurLddqu(cur, ref, stride3, stride3);
}
void HalfpelH16x16(u8* d, const u8* s, int ds, int ss) { Halfpel16<0>(d, s, ds, ss); }
void HalfpelV16x16(u8* d, const u8* s, int ds, int ss) { Halfpel16<1>(d, s, ds, ss); }
void HalfpelHv16x16(u8* d, const u8* s, int ds, int ss) { Halfpel16<2>(d, s, ds, ss); }

}  // namespace dvr::dsp::sse3
