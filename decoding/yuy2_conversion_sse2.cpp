// SSE2 versions of the YUY2 converters: 16 luma samples per row and 8 chroma pairs per load, unpacked
// to 16 bits only when luma is transformed. Results equal the portable versions byte for byte.
#include <cstdint>
#include <cstring>

#include "decoding/yuy2_conversion.h"
#include "decoding/yuy2_luma.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dvr::yuy2 {

#if defined(__SSE2__)
namespace {

// Luma of 16 samples through the transform, in 16-bit lanes.
struct WrapLuma {
  __m128i left, right, offset;
  bool identity;
  explicit WrapLuma(const ShiftWrapTransform& t)
      : left(_mm_cvtsi32_si128(t.leftCount)),
        right(_mm_cvtsi32_si128(t.rightCount)),
        offset(_mm_set1_epi16(static_cast<short>(t.offset))),
        identity(t.IsIdentity()) {}
  __m128i Apply16(__m128i w) const {
    w = _mm_sll_epi16(w, left);
    w = _mm_srl_epi16(w, right);
    return _mm_add_epi16(w, offset);
  }
};

struct SaturateLuma {
  __m128i left, right, offset, keep;
  bool identity;
  explicit SaturateLuma(const ShiftSaturateTransform& t)
      : left(_mm_cvtsi32_si128(t.leftCount)),
        right(_mm_cvtsi32_si128(t.rightCount)),
        offset(_mm_set1_epi16(t.offset)),
        keep(t.zero ? _mm_setzero_si128() : _mm_set1_epi16(-1)),
        identity(!t.zero && t.leftCount == 0 && t.rightCount == 0 && t.offset == 0) {}
  __m128i Apply16(__m128i w) const {
    w = _mm_and_si128(w, keep);
    w = _mm_sll_epi16(w, left);
    w = _mm_srl_epi16(w, right);
    return _mm_adds_epi16(w, offset);
  }
};

// Luma copied as it is (no shift, no offset: the common case), chosen once per picture.
struct IdentityLuma {
  static constexpr bool identity = true;
  __m128i Apply16(__m128i w) const { return w; }
};

template <typename Luma>
inline __m128i TransformLuma(__m128i y, const Luma& luma) {
  if (luma.identity) return y;
  const __m128i zero = _mm_setzero_si128();
  const __m128i lo = luma.Apply16(_mm_unpacklo_epi8(y, zero));
  const __m128i hi = luma.Apply16(_mm_unpackhi_epi8(y, zero));
  return _mm_packus_epi16(lo, hi);
}

inline __m128i Load8(const std::uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }

inline __m128i Load4(const std::uint8_t* p) {
  std::int32_t word;
  std::memcpy(&word, p, 4);
  return _mm_cvtsi32_si128(word);
}

inline void StoreCached(std::uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
// Past the caches: a picture larger than they are would only push out what the caller needs next.
inline void StoreStreaming(std::uint8_t* p, __m128i v) { _mm_stream_si128(reinterpret_cast<__m128i*>(p), v); }

struct CachedStores {
  static void Store(std::uint8_t* p, __m128i v) { StoreCached(p, v); }
};
struct StreamingStores {
  static void Store(std::uint8_t* p, __m128i v) { StoreStreaming(p, v); }
};

// One output row from a luma row and its pair's chroma row: `pixels` pixels in steps of 16, then one
// step of 8 when `pixels` is not a multiple of 16; `pixels` is a multiple of 8. Pictures that come
// from memory go one row at a time (the chroma row is read again for the second row, from the
// nearest cache): one output stream and three input streams at a time keep the processor's
// prefetchers on all of them. Streaming stores need 16-byte aligned output rows.
template <typename Stores, typename Luma>
void ConvertRowSse2(std::uint8_t* out, const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v,
                    int pixels, const Luma& luma) {
  int x = 0;
  for (; x + 16 <= pixels; x += 16) {
    const __m128i uv = _mm_unpacklo_epi8(Load8(u + x / 2), Load8(v + x / 2));
    const __m128i a = TransformLuma(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y + x)), luma);
    Stores::Store(out + 2 * x, _mm_unpacklo_epi8(a, uv));
    Stores::Store(out + 2 * x + 16, _mm_unpackhi_epi8(a, uv));
  }
  if (x + 8 <= pixels) {
    const __m128i uv = _mm_unpacklo_epi8(Load4(u + x / 2), Load4(v + x / 2));
    Stores::Store(out + 2 * x, _mm_unpacklo_epi8(TransformLuma(Load8(y + x), luma), uv));
  }
}

// Both output rows of one row pair through the caches, sharing the chroma work; steps as above.
template <typename Luma>
void ConvertPairSse2(std::uint8_t* out0, std::uint8_t* out1, const std::uint8_t* y0, const std::uint8_t* y1,
                     const std::uint8_t* u, const std::uint8_t* v, int pixels, const Luma& luma) {
  int x = 0;
  for (; x + 32 <= pixels; x += 32) {
    const __m128i cu = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + x / 2));
    const __m128i cv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + x / 2));
    const __m128i uvLo = _mm_unpacklo_epi8(cu, cv);
    const __m128i uvHi = _mm_unpackhi_epi8(cu, cv);
    const __m128i a0 = TransformLuma(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y0 + x)), luma);
    const __m128i a1 = TransformLuma(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y0 + x + 16)), luma);
    const __m128i b0 = TransformLuma(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y1 + x)), luma);
    const __m128i b1 = TransformLuma(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y1 + x + 16)), luma);
    StoreCached(out0 + 2 * x, _mm_unpacklo_epi8(a0, uvLo));
    StoreCached(out0 + 2 * x + 16, _mm_unpackhi_epi8(a0, uvLo));
    StoreCached(out0 + 2 * x + 32, _mm_unpacklo_epi8(a1, uvHi));
    StoreCached(out0 + 2 * x + 48, _mm_unpackhi_epi8(a1, uvHi));
    StoreCached(out1 + 2 * x, _mm_unpacklo_epi8(b0, uvLo));
    StoreCached(out1 + 2 * x + 16, _mm_unpackhi_epi8(b0, uvLo));
    StoreCached(out1 + 2 * x + 32, _mm_unpacklo_epi8(b1, uvHi));
    StoreCached(out1 + 2 * x + 48, _mm_unpackhi_epi8(b1, uvHi));
  }
  for (; x + 16 <= pixels; x += 16) {
    const __m128i uv = _mm_unpacklo_epi8(Load8(u + x / 2), Load8(v + x / 2));
    const __m128i a = TransformLuma(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y0 + x)), luma);
    const __m128i b = TransformLuma(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y1 + x)), luma);
    StoreCached(out0 + 2 * x, _mm_unpacklo_epi8(a, uv));
    StoreCached(out0 + 2 * x + 16, _mm_unpackhi_epi8(a, uv));
    StoreCached(out1 + 2 * x, _mm_unpacklo_epi8(b, uv));
    StoreCached(out1 + 2 * x + 16, _mm_unpackhi_epi8(b, uv));
  }
  if (x + 8 <= pixels) {
    const __m128i uv = _mm_unpacklo_epi8(Load4(u + x / 2), Load4(v + x / 2));
    StoreCached(out0 + 2 * x, _mm_unpacklo_epi8(TransformLuma(Load8(y0 + x), luma), uv));
    StoreCached(out1 + 2 * x, _mm_unpacklo_epi8(TransformLuma(Load8(y1 + x), luma), uv));
  }
}

// The pixel pairs [from, to) of one output row, one at a time: those after the last step of 8 of a
// width that is not a multiple of 8.
template <typename Scalar>
inline void ConvertPixelPairs(std::uint8_t* out, const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v,
                              int from, int to, const Scalar& luma) {
  for (int x = from; x < to; x += 2) {
    out[2 * x] = luma(y[x]);
    out[2 * x + 1] = u[x / 2];
    out[2 * x + 2] = luma(y[x + 1]);
    out[2 * x + 3] = v[x / 2];
  }
}

// How a picture is written.
enum class Path {
  kPairs,      // both rows of a pair at once through the caches
  kRows,       // a row at a time through the caches
  kStreaming,  // a row at a time around the caches
};

// A destination of kSmallBytes or more that this thread did not write in its last two conversions
// (a picture for a frame new to the thread, its sources coming from memory too) goes through the
// caches a row at a time: on the processors measured, plain stores of a picture from memory kept
// close to a memcpy of its output at D1 and 1080p, while streaming stores ran up to 1.3x to 1.7x
// of it and row pairs (six memory streams at once instead of four) about 1.5x. One the thread
// wrote last or the time before (a player converting into its one frame, or two in turn) goes
// around the caches when it is kStreamingBytes or more with aligned rows (it would only push out
// what the caller needs next), else through them in row pairs: its sources and the frame are
// there, the display reads the frame right after, and storing around the caches would throw that
// away. Below kSmallBytes everything goes in row pairs.
constexpr std::size_t kStreamingBytes = 2u << 20;
constexpr std::size_t kSmallBytes = 256u << 10;

struct RecentDestinations {
  const std::uint8_t* last[2] = {nullptr, nullptr};
  bool Seen(const std::uint8_t* dst) const { return dst == last[0] || dst == last[1]; }
  void Note(const std::uint8_t* dst) {
    if (dst == last[0]) return;
    last[1] = last[0];
    last[0] = dst;
  }
};
thread_local RecentDestinations t_recent;

Path ChoosePath(const std::uint8_t* dst, int dstStride, int height) {
  const std::size_t bytes = static_cast<std::size_t>(dstStride) * static_cast<std::size_t>(height);
  const bool recent = t_recent.Seen(dst);
  t_recent.Note(dst);
  const bool aligned = dstStride % 16 == 0 && reinterpret_cast<std::uintptr_t>(dst) % 16 == 0;
  if (bytes < kSmallBytes) return Path::kPairs;
  if (!recent) return Path::kRows;
  return bytes >= kStreamingBytes && aligned ? Path::kStreaming : Path::kPairs;
}

// `pixels` (a multiple of 8) go through the vector steps, the pairs from there to `rowPixels` one at a
// time through `scalar`.
template <typename Luma>
void ConvertPicture(Path path, std::uint8_t* dst, int dstStride, const std::uint8_t* y, std::ptrdiff_t yStride,
                    const std::uint8_t* u, const std::uint8_t* v, std::ptrdiff_t cStride, int pixels, int rowPixels,
                    int height, const Luma& luma, const ShiftWrapTransform& scalar) {
  for (int pair = 0; pair < height / 2; ++pair) {
    const std::uint8_t* y0 = y + 2 * pair * yStride;
    std::uint8_t* out = dst + std::ptrdiff_t{2} * pair * dstStride;
    const std::uint8_t* up = u + pair * cStride;
    const std::uint8_t* vp = v + pair * cStride;
    switch (path) {
      case Path::kPairs:
        ConvertPairSse2(out, out + dstStride, y0, y0 + yStride, up, vp, pixels, luma);
        break;
      case Path::kRows:
        ConvertRowSse2<CachedStores>(out, y0, up, vp, pixels, luma);
        ConvertRowSse2<CachedStores>(out + dstStride, y0 + yStride, up, vp, pixels, luma);
        break;
      case Path::kStreaming:
        ConvertRowSse2<StreamingStores>(out, y0, up, vp, pixels, luma);
        ConvertRowSse2<StreamingStores>(out + dstStride, y0 + yStride, up, vp, pixels, luma);
        break;
    }
    ConvertPixelPairs(out, y0, up, vp, pixels, rowPixels, scalar);
    ConvertPixelPairs(out + dstStride, y0 + yStride, up, vp, pixels, rowPixels, scalar);
  }
  if (path == Path::kStreaming) _mm_sfence();
}

}  // namespace

bool HaveSse2() { return true; }

void ConvertSse2(std::uint8_t* dst, int dstStride, const std::uint8_t* y, const std::uint8_t* u,
                 const std::uint8_t* v, int lumaPad, int chromaPad, int width, int height, int shift, int offset) {
  if (width <= 0 || height <= 0) return;
  const ShiftWrapTransform scalar(shift, offset);
  const WrapLuma luma(scalar);
  const int pixels = width / 8 * 8, rowPixels = width / 2 * 2;
  const std::ptrdiff_t yStride = width + lumaPad;
  const std::ptrdiff_t cStride = width / 2 + chromaPad;
  const Path path = ChoosePath(dst, dstStride, height);
  if (luma.identity) {
    ConvertPicture(path, dst, dstStride, y, yStride, u, v, cStride, pixels, rowPixels, height, IdentityLuma{}, scalar);
  } else {
    ConvertPicture(path, dst, dstStride, y, yStride, u, v, cStride, pixels, rowPixels, height, luma, scalar);
  }
}

void FastAdjustSse2(std::uint8_t* dst, int dstStride, const std::uint8_t* y, const std::uint8_t* u,
                    const std::uint8_t* v, int yStride, int uvStride, int width, int height, int shiftCode,
                    int offset) {
  if (width <= 0 || height <= 0) return;
  const ShiftSaturateTransform scalar(shiftCode, offset);
  const SaturateLuma luma(scalar);
  const int pixels = width / 2 * 2;
  const int vectorPixels = pixels / 8 * 8;
  for (int pair = 0; pair < height / 2; ++pair) {
    const std::uint8_t* y0 = y + std::ptrdiff_t{2} * pair * yStride;
    const std::uint8_t* y1 = y0 + yStride;
    const std::uint8_t* up = u + std::ptrdiff_t{pair} * uvStride;
    const std::uint8_t* vp = v + std::ptrdiff_t{pair} * uvStride;
    std::uint8_t* out0 = dst + std::ptrdiff_t{2} * pair * dstStride;
    std::uint8_t* out1 = out0 + dstStride;
    ConvertPairSse2(out0, out1, y0, y1, up, vp, vectorPixels, luma);
    ConvertPixelPairs(out0, y0, up, vp, vectorPixels, pixels, scalar);
    ConvertPixelPairs(out1, y1, up, vp, vectorPixels, pixels, scalar);
  }
}

#else  // no SSE2 in this build: the portable code stands in.

bool HaveSse2() { return false; }

void ConvertSse2(std::uint8_t* dst, int dstStride, const std::uint8_t* y, const std::uint8_t* u,
                 const std::uint8_t* v, int lumaPad, int chromaPad, int width, int height, int shift, int offset) {
  ConvertPortable(dst, dstStride, y, u, v, lumaPad, chromaPad, width, height, shift, offset);
}

void FastAdjustSse2(std::uint8_t* dst, int dstStride, const std::uint8_t* y, const std::uint8_t* u,
                    const std::uint8_t* v, int yStride, int uvStride, int width, int height, int shiftCode,
                    int offset) {
  FastAdjustPortable(dst, dstStride, y, u, v, yStride, uvStride, width, height, shiftCode, offset);
}

#endif

}  // namespace dvr::yuy2

namespace dvr {

void ConvertYuv420ToYuy2(std::uint8_t* dst, int dstStride, const std::uint8_t* y, const std::uint8_t* u,
                         const std::uint8_t* v, int lumaPad, int chromaPad, int width, int height, int /*reserved*/,
                         int shift, int offset) {
  yuy2::ConvertSse2(dst, dstStride, y, u, v, lumaPad, chromaPad, width, height, shift, offset);
}

void ConvertYuv420ToYuy2FastAdjust(std::uint8_t* dst, int dstStride, const std::uint8_t* y, const std::uint8_t* u,
                                   const std::uint8_t* v, int yStride, int uvStride, int width, int height,
                                   int /*vflip*/, int shiftCode, int offset) {
  yuy2::FastAdjustSse2(dst, dstStride, y, u, v, yStride, uvStride, width, height, shiftCode, offset);
}

}  // namespace dvr
