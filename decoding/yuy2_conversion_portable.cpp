/*
 * Converts planar 4:2:0 to YUY2 one pixel pair at a time, writing each pair as Y0 U Y1 V with both
 * luma samples passed through a transform. Each row pair reads two luma rows and the single chroma
 * row they share. ConvertPortable derives its strides from width plus padding and uses the
 * wrap-around transform. FastAdjustPortable takes explicit strides and the saturating transform.
 * Both write nothing for a size of zero or below.
 */
#include "decoding/yuy2_conversion.h"
#include "decoding/yuy2_luma.h"

namespace dvr::yuy2 {
namespace {

// One output row of `pixels` (even) pixels from a luma row and the pair's chroma row.
template <typename Transform>
void ConvertRow(std::uint8_t* out, const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, int pixels,
                const Transform& luma) {
  for (int i = 0; i < pixels / 2; ++i) {
    out[4 * i + 0] = luma(y[2 * i]);
    out[4 * i + 1] = u[i];
    out[4 * i + 2] = luma(y[2 * i + 1]);
    out[4 * i + 3] = v[i];
  }
}

// Every row pair: both output rows share the pair's chroma row.
template <typename Transform>
void ConvertRowPairs(std::uint8_t* dst, int dstStride, const std::uint8_t* y, std::ptrdiff_t yStride,
                     const std::uint8_t* u, const std::uint8_t* v, std::ptrdiff_t cStride, int pixels, int height,
                     const Transform& luma) {
  // height / 2 leaves an odd last row unwritten: height 5 gives pairs 0 and 1, which cover rows 0
  // to 3.
  for (int pair = 0; pair < height / 2; ++pair) {
    const std::uint8_t* y0 = y + 2 * pair * yStride;
    const std::uint8_t* up = u + pair * cStride;
    const std::uint8_t* vp = v + pair * cStride;
    std::uint8_t* out = dst + std::ptrdiff_t{2} * pair * dstStride;
    ConvertRow(out, y0, up, vp, pixels, luma);
    ConvertRow(out + dstStride, y0 + yStride, up, vp, pixels, luma);
  }
}

}  // namespace

void ConvertPortable(std::uint8_t* dst, int dstStride, const std::uint8_t* y, const std::uint8_t* u,
                     const std::uint8_t* v, int lumaPad, int chromaPad, int width, int height, int shift,
                     int offset) {
  if (width <= 0 || height <= 0) return;
  // width / 2 * 2 rounds an odd width down, so width 7 gives 6 pixels. The luma stride is width +
  // lumaPad, for example 1918 + 2 = 1920.
  ConvertRowPairs(dst, dstStride, y, width + lumaPad, u, v, width / 2 + chromaPad, width / 2 * 2, height,
                  ShiftWrapTransform(shift, offset));
}

void FastAdjustPortable(std::uint8_t* dst, int dstStride, const std::uint8_t* y, const std::uint8_t* u,
                        const std::uint8_t* v, int yStride, int uvStride, int width, int height, int shiftCode,
                        int offset) {
  if (width <= 0 || height <= 0) return;
  ConvertRowPairs(dst, dstStride, y, yStride, u, v, uvStride, width / 2 * 2, height,
                  ShiftSaturateTransform(shiftCode, offset));
}

}  // namespace dvr::yuy2
