// The decoder's internal pictures, the optional picture adjustment and the conversion of a
// decoded picture into the caller's CodecPicture.
#pragma once

#include <cstdint>

#include "decoding/dsp/dsp_table.h"
#include "decoding/mp4codec/codec_types.h"

namespace dvr {

// A planar 4:2:0 picture in one 64-byte aligned block: Y, then U, then V.
struct Mpeg4Picture {
  std::uint8_t* block;
  std::uint8_t* planes[3];
  std::int32_t strides[3];
  std::int32_t type;
  std::int32_t width, height;
};

// The planes the decoder puts out.
struct OutputSource {
  const std::uint8_t* planes[3];
  std::int32_t yStride, uvStride;
};

// Lays out and allocates a picture of width x height (strides rounded up to 16 bytes, so every
// row of every plane starts 16-byte aligned); 0 x 0 allocates nothing. 0 or -1.
int AllocPicture(Mpeg4Picture* picture, int width, int height, int type);
void FreePicture(Mpeg4Picture* picture);
void SwapPicturePlanes(Mpeg4Picture* a, Mpeg4Picture* b);

// Y' = ((Y x contrast) >> 7) + brightness, limited to 16..234.
void AdjustPictureLuma(std::uint8_t* dst, const std::uint8_t* src, int width, int height, int stride,
                       int brightness, int contrast);
// Rotates chroma by `hue` degrees and scales it by saturation / 64 (low 8 bits kept).
void AdjustPictureChroma(std::uint8_t* dstU, std::uint8_t* dstV, const std::uint8_t* srcU, const std::uint8_t* srcV,
                         int width, int height, int stride, int hue, int saturation);

// Converts the width x height picture at the top left of the source (whose planes hold whole
// macroblocks) into dst's picture type: 0, kConvertOddSize, kConvertUnaligned or kConvertUnknownType.
int ConvertOutputPicture(const DspFunctionTable& dsp, CodecPicture* dst, const OutputSource& source, int width,
                         int height, int flip);

// The packed 4:2:2 types (YUY2, YVYU, UYVY) with a first plane to write: the types whose rows
// ConvertPackedRows writes.
bool IsPackedOutput(const CodecPicture* dst);
// Rows [from, to) (both even) of such a picture, as ConvertOutputPicture writes them unflipped, for
// a picture too large to stay in the cache until its reader takes it: YUY2 and YVYU rows whose
// lines are 16-byte aligned are written past the caches (non-temporal stores, which need not read
// the lines first).
void ConvertPackedRows(CodecPicture* dst, const OutputSource& source, int width, int from, int to);

}  // namespace dvr
