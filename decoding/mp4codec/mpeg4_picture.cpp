/*
 * Owns the decoder's planar 4:2:0 pictures and turns a decoded picture into the caller's format.
 * AllocPicture puts Y, U and V in one aligned block, which FreePicture releases and
 * SwapPicturePlanes exchanges between two pictures. AdjustPictureLuma and AdjustPictureChroma
 * apply brightness, contrast, hue and saturation with integer arithmetic. ConvertOutputPicture
 * checks size and alignment, then does one of four things: hands out the source planes, copies
 * planar layouts through the DSP table, packs 4:2:2 itself with SSE2, or runs the table's RGB
 * routines through ConvertPacked. ConvertPackedRows packs a band of rows of a 4:2:2 picture.
 */
#include "decoding/mp4codec/mpeg4_picture.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <utility>
#include <vector>

#include "decoding/mp4codec/aligned_alloc.h"

namespace dvr {

// The picture is reset first, so a zero size or a failed allocation leaves null planes and zero
// strides but keeps the requested size and type.
int AllocPicture(Mpeg4Picture* picture, int width, int height, int type) {
  *picture = Mpeg4Picture{};
  picture->type = type;
  picture->width = width;
  picture->height = height;
  if (width <= 0 || height <= 0) return 0;
  // Chroma sizes round up, so a width of 7 gives 4 chroma samples.
  const int chromaWidth = (width + 1) / 2, chromaHeight = (height + 1) / 2;
  const int yStride = (width + 15) & ~15, uvStride = (chromaWidth + 15) & ~15;
  const std::size_t ySize = static_cast<std::size_t>(yStride) * height;
  const std::size_t uvSize = static_cast<std::size_t>(uvStride) * chromaHeight;
  // Example 100 x 50: yStride is 112 and ySize 5600; chroma is 50 x 25 with uvStride 64 and uvSize
  // 1600. The block is 5600 + 2 x 1600 + 64 = 8864 bytes.
  auto* block = static_cast<std::uint8_t*>(AlignedAlloc(ySize + 2 * uvSize + 64, 64));
  if (!block) return -1;
  picture->block = block;
  picture->planes[0] = block;
  // U starts at ySize rounded up to 16 bytes, and V follows U directly; with strides that are
  // multiples of 16, each plane starts 16-byte aligned.
  picture->planes[1] = block + ((ySize + 15) & ~std::size_t{15});
  picture->planes[2] = picture->planes[1] + uvSize;
  picture->strides[0] = yStride;
  picture->strides[1] = picture->strides[2] = uvStride;
  return 0;
}

// Only the block and plane pointers are cleared; size, strides and type stay.
void FreePicture(Mpeg4Picture* picture) {
  AlignedFree(picture->block);
  picture->block = nullptr;
  picture->planes[0] = picture->planes[1] = picture->planes[2] = nullptr;
}

// Strides, sizes and type stay with each picture, so the two pictures must share a layout for the
// swapped planes to be read correctly.
void SwapPicturePlanes(Mpeg4Picture* a, Mpeg4Picture* b) {
  std::swap(a->block, b->block);
  for (int i = 0; i < 3; ++i) std::swap(a->planes[i], b->planes[i]);
}

void AdjustPictureLuma(std::uint8_t* dst, const std::uint8_t* src, int width, int height, int stride,
                       int brightness, int contrast) {
  for (int r = 0; r < height; ++r) {
    const std::uint8_t* s = src + static_cast<std::ptrdiff_t>(r) * stride;
    std::uint8_t* d = dst + static_cast<std::ptrdiff_t>(r) * stride;
    // A contrast of 128 is unity. Example: Y 100 with contrast 160 and brightness -10 gives (16000
    // >> 7) - 10 = 115.
    for (int c = 0; c < width; ++c) d[c] = static_cast<std::uint8_t>(std::clamp(((s[c] * contrast) >> 7) + brightness, 16, 234));
  }
}

void AdjustPictureChroma(std::uint8_t* dstU, std::uint8_t* dstV, const std::uint8_t* srcU, const std::uint8_t* srcV,
                         int width, int height, int stride, int hue, int saturation) {
  // The angle is hue degrees plus a whole turn. Hue 0 therefore gives a cosine of 128 and a sine
  // that truncates to 0, and with saturation 64 every sample comes back unchanged.
  const double theta = (hue + 180) * std::numbers::pi / 180.0 + std::numbers::pi;
  const auto c = static_cast<std::int16_t>(std::cos(theta) * 128.0);
  const auto s = static_cast<std::int16_t>(std::sin(theta) * 128.0);
  for (int r = 0; r < height; ++r) {
    const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(r) * stride;
    for (int x = 0; x < width; ++x) {
      const int u = srcU[row + x] - 128, v = srcV[row + x] - 128;
      // Chroma is centred on 0 before the rotation, and a saturation of 64 is unity.
      const int u2 = ((((u * c) >> 7) + ((v * s) >> 7)) * saturation >> 6) + 128;
      const int v2 = ((((v * c) >> 7) - ((u * s) >> 7)) * saturation >> 6) + 128;
      dstU[row + x] = static_cast<std::uint8_t>(u2);
      dstV[row + x] = static_cast<std::uint8_t>(v2);
    }
  }
}

namespace {

// 4:2:2 packing of a 4:2:0 picture (both rows of a pair take the pair's chroma row), 16 pixels a
// step with SSE2 and the last pixel pairs of a width that is not a multiple of 16 one by one: the
// DSP table's Yv12ToYuy2 / Yv12ToUyvy results. YVYU is YUY2 with the chroma planes swapped.
template <bool ChromaFirst, bool Streamed = false>
void PackPicture422(std::uint8_t* out, int stride, const std::uint8_t* y, const std::uint8_t* u,
                    const std::uint8_t* v, int yStride, int uvStride, int width, int height, int flip) {
  // A flipped picture starts at the last output row and walks upward.
  std::ptrdiff_t step = stride;
  if (flip) {
    out += static_cast<std::ptrdiff_t>(height - 1) * stride;
    step = -step;
  }
  // Two luma rows per pass share one chroma row, so the height must be even, which
  // ConvertOutputPicture checks.
  for (int row = 0; row < height; row += 2) {
    const std::uint8_t* y0 = y + static_cast<std::ptrdiff_t>(row) * yStride;
    const std::uint8_t* y1 = y0 + yStride;
    const std::uint8_t* cu = u + static_cast<std::ptrdiff_t>(row / 2) * uvStride;
    const std::uint8_t* cv = v + static_cast<std::ptrdiff_t>(row / 2) * uvStride;
    std::uint8_t* o0 = out + row * step;
    std::uint8_t* o1 = o0 + step;
    int x = 0;
    for (; x + 16 <= width; x += 16) {
      // Eight U and eight V bytes are interleaved into U V pairs that cover 16 pixels.
      const __m128i uv = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cu + x / 2)),
                                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cv + x / 2)));
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y0 + x));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y1 + x));
      __m128i* p0 = reinterpret_cast<__m128i*>(o0 + 2 * x);
      __m128i* p1 = reinterpret_cast<__m128i*>(o1 + 2 * x);
      if (ChromaFirst) {
        // Chroma first gives U Y V Y; the other branches put luma first, giving Y U Y V.
        _mm_storeu_si128(p0, _mm_unpacklo_epi8(uv, a));
        _mm_storeu_si128(p0 + 1, _mm_unpackhi_epi8(uv, a));
        _mm_storeu_si128(p1, _mm_unpacklo_epi8(uv, b));
        _mm_storeu_si128(p1 + 1, _mm_unpackhi_epi8(uv, b));
      } else if (Streamed) {
        // Non-temporal stores need 16-byte aligned addresses. ConvertPackedRows takes this path
        // only when the output pointer and stride are multiples of 16, and x stepping by 16 keeps
        // 2 x x aligned.
        _mm_stream_si128(p0, _mm_unpacklo_epi8(a, uv));
        _mm_stream_si128(p0 + 1, _mm_unpackhi_epi8(a, uv));
        _mm_stream_si128(p1, _mm_unpacklo_epi8(b, uv));
        _mm_stream_si128(p1 + 1, _mm_unpackhi_epi8(b, uv));
      } else {
        _mm_storeu_si128(p0, _mm_unpacklo_epi8(a, uv));
        _mm_storeu_si128(p0 + 1, _mm_unpackhi_epi8(a, uv));
        _mm_storeu_si128(p1, _mm_unpacklo_epi8(b, uv));
        _mm_storeu_si128(p1 + 1, _mm_unpackhi_epi8(b, uv));
      }
    }
    // Leftover pixels are handled in pairs, one chroma pair each, so the width must be even.
    for (; x < width; x += 2) {
      const std::uint8_t cb = cu[x / 2], cr = cv[x / 2];
      for (const auto& [luma, q] : {std::pair{y0 + x, o0 + 2 * x}, std::pair{y1 + x, o1 + 2 * x}}) {
        q[ChromaFirst ? 1 : 0] = luma[0];
        q[ChromaFirst ? 3 : 2] = luma[1];
        q[ChromaFirst ? 0 : 1] = cb;
        q[ChromaFirst ? 2 : 3] = cr;
      }
    }
  }
}

// Bytes per pixel of a packed RGB type.
int RgbPixelBytes(PictureType type) {
  // Four bytes for RGBA, RGB32, ARGB, ABGR and any other type.
  switch (type) {
    case PictureType::Rgb24: return 3;
    case PictureType::Rgb565:
    case PictureType::Rgb555: return 2;
    default: return 4;
  }
}

// A DSP table conversion into a packed picture of any even width. The table's routines may write
// whole groups of 16 pixels: a width that is not whole groups goes a pair of rows at a time through
// a scratch of whole groups (the source planes hold whole macroblocks, so reading them there stays
// inside), each row converted whole as in one call, and only the picture's pixels are copied out.
void ConvertPacked(ConvertOutFn convert, int pixelBytes, std::uint8_t* out, int stride, const std::uint8_t* y,
                   const std::uint8_t* u, const std::uint8_t* v, int yStride, int uvStride, int width, int height,
                   int flip) {
  // Whole groups of 16 pixels go straight through the table routine, flip included.
  if (width % 16 == 0) {
    convert(out, stride, y, u, v, yStride, uvStride, width, height, flip);
    return;
  }
  // Example: a width of 100 rounds to 112, and the scratch holds two rows of 112 pixels.
  const int groups = (width + 15) & ~15;
  const std::size_t scratchStride = static_cast<std::size_t>(groups) * pixelBytes;
  std::vector<std::uint8_t> scratch(2 * scratchStride);
  for (int row = 0; row < height; row += 2) {
    // Rows are converted unflipped, two at a time; the flip is applied when the rows are placed.
    convert(scratch.data(), static_cast<int>(scratchStride), y + static_cast<std::ptrdiff_t>(row) * yStride,
            u + static_cast<std::ptrdiff_t>(row / 2) * uvStride, v + static_cast<std::ptrdiff_t>(row / 2) * uvStride,
            yStride, uvStride, groups, 2, 0);
    for (int k = 0; k < 2; ++k) {
      // With flip and a height of 4, the pair at row 0 lands on rows 3 and 2.
      const int at = flip ? height - 1 - (row + k) : row + k;
      std::memcpy(out + static_cast<std::ptrdiff_t>(at) * stride, scratch.data() + k * scratchStride,
                  static_cast<std::size_t>(width) * pixelBytes);
    }
  }
}

}  // namespace

bool IsPackedOutput(const CodecPicture* dst) {
  // Planar and RGB types are excluded, so ConvertPackedRows never receives them.
  return dst && dst->planes[0] &&
         (dst->type == PictureType::Yuy2 || dst->type == PictureType::Yvyu || dst->type == PictureType::Uyvy);
}

void ConvertPackedRows(CodecPicture* dst, const OutputSource& src, int width, int from, int to) {
  const std::uint8_t *y = src.planes[0], *u = src.planes[1], *v = src.planes[2];
  // YVYU is packed as YUY2 with the chroma planes exchanged.
  if (dst->type == PictureType::Yvyu) std::swap(u, v);
  const int stride = dst->strides[0];
  std::uint8_t* out = dst->planes[0] + static_cast<std::ptrdiff_t>(from) * stride;
  y += static_cast<std::ptrdiff_t>(from) * src.yStride;
  // from must be even, so that its chroma row is from / 2.
  u += static_cast<std::ptrdiff_t>(from / 2) * src.uvStride;
  v += static_cast<std::ptrdiff_t>(from / 2) * src.uvStride;
  const int rows = to - from;
  if (dst->type == PictureType::Uyvy) {
    PackPicture422<true>(out, stride, y, u, v, src.yStride, src.uvStride, width, rows, 0);
  } else if (((reinterpret_cast<std::uintptr_t>(out) | static_cast<std::uintptr_t>(stride)) & 15) == 0) {
    // Streaming needs both the start and the stride 16-byte aligned, so that every row's stores
    // are aligned.
    PackPicture422<false, true>(out, stride, y, u, v, src.yStride, src.uvStride, width, rows, 0);
    // Non-temporal stores are weakly ordered; the fence makes them visible before any later store.
    _mm_sfence();
  } else {
    PackPicture422<false>(out, stride, y, u, v, src.yStride, src.uvStride, width, rows, 0);
  }
}

int ConvertOutputPicture(const DspFunctionTable& dsp, CodecPicture* dst, const OutputSource& src, int width,
                         int height, int flip) {
  if (!dst) return kConvertUnknownType;
  // Both sides must be even because each pass covers two rows and each chroma sample covers two
  // pixels.
  if (width <= 0 || height <= 0 || ((width | height) & 1)) return kConvertOddSize;
  // Only the source luma's alignment is tested.
  if (reinterpret_cast<std::uintptr_t>(src.planes[0]) % 16 != 0) return kConvertUnaligned;
  const std::uint8_t *y = src.planes[0], *u = src.planes[1], *v = src.planes[2];
  const PictureType type = dst->type;
  if (type == PictureType::NoConversion) {
    // No copy is made: the caller's picture points at the source planes and takes their strides.
    for (int i = 0; i < 3; ++i) dst->planes[i] = const_cast<std::uint8_t*>(src.planes[i]);
    dst->strides[0] = src.yStride;
    dst->strides[1] = dst->strides[2] = src.uvStride;
    return 0;
  }
  // Every other type writes through the caller's first plane.
  if (!dst->planes[0]) return kConvertUnknownType;
  std::uint8_t* out = dst->planes[0];
  const int stride = dst->strides[0];
  ConvertOutFn rgb = nullptr;
  switch (type) {
    case PictureType::Planar:
      // Planar output needs all three destination planes, and its chroma uses dst's second stride.
      if (!dst->planes[1] || !dst->planes[2]) return kConvertUnknownType;
      dsp.Yv12Copy(out, dst->planes[1], dst->planes[2], stride, dst->strides[1], y, u, v, src.yStride, src.uvStride,
                   width, height, flip);
      return 0;
    case PictureType::PlanarOneBuffer:
    case PictureType::PlanarOneBufferVu: {
      // In one buffer, U follows height rows of Y, and V follows height / 2 rows of U at half the
      // luma stride. For a stride of 352 and a height of 288, U starts at byte 101376 and V at
      // 126720.
      std::uint8_t* outU = out + static_cast<std::ptrdiff_t>(height) * stride;
      std::uint8_t* outV = outU + static_cast<std::ptrdiff_t>(height / 2) * (stride / 2);
      // Swapping the sources puts V in the first chroma plane.
      if (type == PictureType::PlanarOneBufferVu) std::swap(u, v);
      dsp.Yv12Copy(out, outU, outV, stride, stride / 2, y, u, v, src.yStride, src.uvStride, width, height, flip);
      return 0;
    }
    case PictureType::Yvyu:
      std::swap(u, v);
      [[fallthrough]];
    case PictureType::Yuy2:
      PackPicture422<false>(out, stride, y, u, v, src.yStride, src.uvStride, width, height, flip);
      return 0;
    case PictureType::Uyvy:
      PackPicture422<true>(out, stride, y, u, v, src.yStride, src.uvStride, width, height, flip);
      return 0;
    case PictureType::Rgb24: rgb = dsp.Yv12ToRgb24; break;
    case PictureType::Rgba: rgb = dsp.Yv12ToRgba; break;
    case PictureType::Rgb32: rgb = dsp.Yv12ToRgb32; break;
    case PictureType::Argb: rgb = dsp.Yv12ToArgb; break;
    case PictureType::Abgr: rgb = dsp.Yv12ToAbgr; break;
    case PictureType::Rgb565: rgb = dsp.Yv12ToRgb565; break;
    case PictureType::Rgb555: rgb = dsp.Yv12ToRgb555; break;
    default: return kConvertUnknownType;
  }
  // RGB routines go through ConvertPacked, which handles widths that are not whole groups of 16.
  ConvertPacked(rgb, RgbPixelBytes(type), out, stride, y, u, v, src.yStride, src.uvStride, width, height, flip);
  return 0;
}

}  // namespace dvr
