// The encoder's input: the caller's picture converted into the encoder's planar picture, whose
// planes hold whole macroblocks; the part past the picture's own size repeats its last column
// and row, so that the padded macroblocks cost few bits and predict like the picture's edge.
#include <cstring>
#include <vector>

#include "decoding/mp4codec/mpeg4_encoder.h"

namespace dvr {
namespace {

using u8 = std::uint8_t;

// A DSP table conversion from a packed picture of any even width. The table's routines may read
// whole groups of 16 pixels: a width that is not whole groups goes a pair of rows at a time through
// a scratch of whole groups (each row filled up with its last pixel), converted into the encoder's
// planes, which hold whole macroblocks; no row of the caller's is read past its end.
void ConvertPacked(ConvertInFn convert, int pixelBytes, const u8* packed, int stride, u8* y, u8* u, u8* v,
                   int yStride, int uvStride, int width, int height, int flip) {
  if (width % 16 == 0) {
    convert(packed, stride, y, u, v, yStride, uvStride, width, height, flip);
    return;
  }
  const int groups = (width + 15) & ~15;
  const std::size_t scratchStride = static_cast<std::size_t>(groups) * pixelBytes;
  const std::size_t rowBytes = static_cast<std::size_t>(width) * pixelBytes;
  std::vector<u8> scratch(2 * scratchStride);
  for (int row = 0; row < height; row += 2) {
    for (int k = 0; k < 2; ++k) {
      const int from = flip ? height - 1 - (row + k) : row + k;
      u8* line = scratch.data() + k * scratchStride;
      std::memcpy(line, packed + static_cast<std::ptrdiff_t>(from) * stride, rowBytes);
      for (std::size_t x = rowBytes; x < scratchStride; x += pixelBytes)
        std::memcpy(line + x, line + rowBytes - pixelBytes, pixelBytes);
    }
    convert(scratch.data(), static_cast<int>(scratchStride), y + static_cast<std::ptrdiff_t>(row) * yStride,
            u + static_cast<std::ptrdiff_t>(row / 2) * uvStride, v + static_cast<std::ptrdiff_t>(row / 2) * uvStride,
            yStride, uvStride, groups, 2, 0);
  }
}

// Repeats the last column and row of a width x height plane over the rest of its `paddedWidth` x
// `paddedHeight` samples.
void PadPlane(u8* plane, int stride, int width, int height, int paddedWidth, int paddedHeight) {
  for (int r = 0; r < height; ++r) {
    u8* row = plane + static_cast<std::ptrdiff_t>(r) * stride;
    std::memset(row + width, row[width - 1], static_cast<std::size_t>(paddedWidth - width));
  }
  const u8* last = plane + static_cast<std::ptrdiff_t>(height - 1) * stride;
  for (int r = height; r < paddedHeight; ++r)
    std::memcpy(plane + static_cast<std::ptrdiff_t>(r) * stride, last, static_cast<std::size_t>(paddedWidth));
}

int ConvertInto(const DspFunctionTable& dsp, Mpeg4Picture* internal, const CodecPicture* input, int width,
                int height, int flip) {
  u8* y = internal->planes[0];
  u8* u = internal->planes[1];
  u8* v = internal->planes[2];
  const int ys = internal->strides[0], cs = internal->strides[1];
  if (!input->planes[0]) return -1;
  const auto copyPlane = [&](u8* dst, int dstStride, const u8* src, int srcStride, int w, int h) {
    for (int r = 0; r < h; ++r) std::memcpy(dst + r * dstStride, src + (flip ? h - 1 - r : r) * srcStride, w);
  };
  switch (static_cast<int>(input->type)) {
    case 0:
    case 23:
      // The planes are copied: the encoder's pictures stay its own, the caller's stay the caller's.
      if (!input->planes[1] || !input->planes[2]) return -1;
      copyPlane(y, ys, input->planes[0], input->strides[0], width, height);
      copyPlane(u, cs, input->planes[1], input->strides[1], width / 2, height / 2);
      copyPlane(v, cs, input->planes[2], input->strides[2], width / 2, height / 2);
      return 0;
    case 4:
    case 5: {
      const int stride = input->strides[0] > 0 ? input->strides[0] : width;
      const u8* src = input->planes[0];
      const u8* first = src + static_cast<std::size_t>(stride) * height;
      const u8* second = first + static_cast<std::size_t>(stride / 2) * (height / 2);
      copyPlane(y, ys, src, stride, width, height);
      copyPlane(input->type == PictureType::PlanarOneBuffer ? u : v, cs, first, stride / 2, width / 2, height / 2);
      copyPlane(input->type == PictureType::PlanarOneBuffer ? v : u, cs, second, stride / 2, width / 2, height / 2);
      return 0;
    }
    default:
      break;
  }
  ConvertInFn fn = nullptr;
  int pixelBytes = 4;
  switch (input->type) {
    case PictureType::Yuy2: fn = dsp.Yuy2ToYv12, pixelBytes = 2; break;
    case PictureType::Uyvy: fn = dsp.UyvyToYv12, pixelBytes = 2; break;
    case PictureType::Rgb24: fn = dsp.Rgb24ToYv12, pixelBytes = 3; break;
    case PictureType::Rgba: fn = dsp.RgbaToYv12; break;
    case PictureType::Rgb32: fn = dsp.Rgb32ToYv12; break;
    case PictureType::Argb: fn = dsp.ArgbToYv12; break;
    case PictureType::Abgr: fn = dsp.AbgrToYv12; break;
    case PictureType::Rgb565: fn = dsp.Rgb565ToYv12, pixelBytes = 2; break;
    case PictureType::Rgb555: fn = dsp.Rgb555ToYv12, pixelBytes = 2; break;
    default: return -1;
  }
  if (!fn) return -1;
  ConvertPacked(fn, pixelBytes, input->planes[0], input->strides[0], y, u, v, ys, cs, width, height, flip);
  return 0;
}

}  // namespace

int ConvertInputPicture(const DspFunctionTable& dsp, Mpeg4Picture* internal, const CodecPicture* input, int width,
                        int height, int flip) {
  if (ConvertInto(dsp, internal, input, width, height, flip) < 0) return -1;
  const int paddedWidth = (width + 15) & ~15, paddedHeight = (height + 15) & ~15;
  PadPlane(internal->planes[0], internal->strides[0], width, height, paddedWidth, paddedHeight);
  for (int c = 1; c < 3; ++c)
    PadPlane(internal->planes[c], internal->strides[c], width / 2, height / 2, paddedWidth / 2, paddedHeight / 2);
  return 0;
}

}  // namespace dvr
