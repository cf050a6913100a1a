// YUY2 pictures as 24-bit BGR: what the plain display path paints, and what snapshots and
// printing store. One conversion for all of them so a snapshot looks like the pane.
#pragma once

#include <cstdint>

namespace dvr {

// Converts a width x height YUY2 picture (rows 2 x width bytes) into BGR rows of `dstStride`
// bytes: B = Y + 1.772 (U - 128), G = Y - 0.34414 (U - 128) - 0.71414 (V - 128),
// R = Y + 1.402 (V - 128), each worked out exactly (in integers), truncated toward zero and
// clamped to 0..255. `bottomUp` writes the first picture row last, as bitmap files store it.
void ConvertYuy2ToBgr24(const uint8_t* yuy2, int width, int height, uint8_t* dst, int dstStride, bool bottomUp);

// The same colours as 32-bit pixels 0xFFRRGGBB (QImage's RGB32) in a picture of dstWidth x
// dstHeight (rows dstStride bytes apart), each pixel taken from the source pixel nearest to its
// centre: a picture scaled as a painter draws one without smoothing, in one pass over the pixels
// drawn.
void ConvertYuy2ToRgb32Scaled(const uint8_t* yuy2, int width, int height, uint8_t* dst, int dstStride, int dstWidth,
                              int dstHeight);

}  // namespace dvr
