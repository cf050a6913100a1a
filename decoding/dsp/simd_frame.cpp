// SSE2 frame-averaging routines and motion mask of the codec library's encoder.
//
// They work on 16-byte aligned arrays in groups of 16 elements (count / 16 groups, at least
// one). FrameMean4 saturates at 255 where the portable routine keeps the low 8 bits;
// FrameMean5 approximates the division by five (it can give one more than the quotient);
// MotionMask uses the opposite sign convention, wrapping 8-bit differences, and whole blocks
// of 32 bytes.
#include "decoding/dsp/dsp_variants.h"
#include "decoding/dsp/simd_kernels.h"

namespace dvr::dsp::sse2 {
namespace {

using namespace kernel;

int Groups(int count) { return count / 16 > 0 ? count / 16 : 1; }

__m128i Mean5Approx(__m128i sums) {
  const __m128i t = _mm_srli_epi16(_mm_mullo_epi16(sums, _mm_set1_epi16(26)), 7);
  return _mm_sub_epi16(t, _mm_srli_epi16(t, 6));
}

template <int Sign>
void Accumulate(std::uint16_t* sums, const u8* frame, int count) {
  const __m128i zero = _mm_setzero_si128();
  for (int g = 0, n = Groups(count); g < n; ++g) {
    std::uint16_t* s = sums + 16 * g;
    const __m128i f = LoadA(frame + 16 * g);
    const __m128i lo = _mm_unpacklo_epi8(f, zero), hi = _mm_unpackhi_epi8(f, zero);
    if (Sign > 0) {
      StoreA(s, _mm_add_epi16(LoadA(s), lo));
      StoreA(s + 8, _mm_add_epi16(LoadA(s + 8), hi));
    } else {
      StoreA(s, _mm_sub_epi16(LoadA(s), lo));
      StoreA(s + 8, _mm_sub_epi16(LoadA(s + 8), hi));
    }
  }
}

// sums += newest - oldest for one group of 16; returns the two halves of the new sums.
void SlideGroup(std::uint16_t* s, const u8* newest, const u8* oldest, __m128i& lo, __m128i& hi) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i n = LoadA(newest), o = LoadA(oldest);
  lo = _mm_sub_epi16(_mm_add_epi16(LoadA(s), _mm_unpacklo_epi8(n, zero)), _mm_unpacklo_epi8(o, zero));
  hi = _mm_sub_epi16(_mm_add_epi16(LoadA(s + 8), _mm_unpackhi_epi8(n, zero)), _mm_unpackhi_epi8(o, zero));
  StoreA(s, lo);
  StoreA(s + 8, hi);
}

}  // namespace

void FrameSumAdd(std::uint16_t* sums, const u8* newest, int count) { Accumulate<1>(sums, newest, count); }
void FrameSumSubtract(std::uint16_t* sums, const u8* oldest, int count) { Accumulate<-1>(sums, oldest, count); }

void FrameSumSlide(std::uint16_t* sums, const u8* newest, const u8* oldest, int count) {
  __m128i lo, hi;
  for (int g = 0, n = Groups(count); g < n; ++g) SlideGroup(sums + 16 * g, newest + 16 * g, oldest + 16 * g, lo, hi);
}

void FrameMean4(u8* out, const std::uint16_t* sums, int count) {
  for (int g = 0, n = Groups(count); g < n; ++g) {
    const __m128i lo = _mm_srli_epi16(LoadA(sums + 16 * g), 2), hi = _mm_srli_epi16(LoadA(sums + 16 * g + 8), 2);
    StoreA(out + 16 * g, _mm_packus_epi16(lo, hi));
  }
}

void FrameMean5(u8* out, const std::uint16_t* sums, int count) {
  for (int g = 0, n = Groups(count); g < n; ++g)
    StoreA(out + 16 * g, _mm_packus_epi16(Mean5Approx(LoadA(sums + 16 * g)), Mean5Approx(LoadA(sums + 16 * g + 8))));
}

void FrameSlideMean5(u8* out, std::uint16_t* sums, const u8* newest, const u8* oldest, int count) {
  for (int g = 0, n = Groups(count); g < n; ++g) {
    __m128i lo, hi;
    SlideGroup(sums + 16 * g, newest + 16 * g, oldest + 16 * g, lo, hi);
    StoreA(out + 16 * g, _mm_packus_epi16(Mean5Approx(lo), Mean5Approx(hi)));
  }
}

void MotionMask(u8* mask, const u8* a, const u8* b, int width, int rows, int threshold) {
  const __m128i above = _mm_set1_epi8(static_cast<char>(threshold));
  const __m128i below = _mm_set1_epi8(static_cast<char>(-threshold));
  const __m128i one = _mm_set1_epi8(1);
  const int bytes = (width * rows) / 32 * 32;
  for (int i = 0; i < bytes; i += 16) {
    const __m128i d = _mm_sub_epi8(LoadA(a + i), LoadA(b + i));
    const __m128i up = _mm_and_si128(_mm_cmpgt_epi8(d, above), one);
    StoreA(mask + i, _mm_or_si128(up, _mm_cmplt_epi8(d, below)));
  }
}

}  // namespace dvr::dsp::sse2
