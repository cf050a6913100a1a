// Every video path ends in a Yuy2Frame (Y0 U Y1 V, rows top to bottom) that the renderers, the time
// overlay, snapshots and printing take. Decoders that deliver planar YUV 4:2:0 are turned into it
// here. Each routine has a portable version and an SSE2 version with identical results; the public
// entry points use SSE2 where the build has it.
#pragma once

#include <cstdint>

namespace dvr {

// The H.264 path's converter. Converts height/2 row pairs, each row whole: steps of 8 pixels, then the
// pixel pairs after the last step one by one (pictures 350, 1366 or 1918 wide). An odd last row is
// not written, nor the last column of an odd width (4:2:0 pictures have even sizes). Luma rows are
// width + lumaPad bytes apart, chroma rows width/2 + chromaPad; output rows dstStride bytes apart (a
// Yuy2Frame's stride is 2 x width). Luma is shifted left by `shift` (right by -shift when negative;
// 16 or more gives 0) in 16-bit arithmetic, `offset` (saturated to 16 bits) is added with 16-bit
// wrap-around, and the result, read as signed, is clamped to 0..255. Chroma is copied.
// `reserved` is not read.
void ConvertYuv420ToYuy2(std::uint8_t* dst, int dstStride, const std::uint8_t* y, const std::uint8_t* u,
                         const std::uint8_t* v, int lumaPad, int chromaPad, int width, int height, int reserved,
                         int shift, int offset);

// The player's XviD output routine: the same picture transform over planes with their own strides
// (luma rows yStride apart, chroma rows uvStride apart). Works in steps of 32 pixels and converts the
// remaining pixel pairs of a width that is not a multiple of 32 as well; an odd last row is not
// written. Luma: a shiftCode above 8 shifts right by shiftCode - 8, 0..8 shifts left by shiftCode, a
// negative code gives 0; `offset` (saturated to 16 bits) is added with 16-bit saturation and the
// result, read as signed, is clamped to 0..255. `vflip` is not read.
void ConvertYuv420ToYuy2FastAdjust(std::uint8_t* dst, int dstStride, const std::uint8_t* y, const std::uint8_t* u,
                                   const std::uint8_t* v, int yStride, int uvStride, int width, int height,
                                   int vflip, int shiftCode, int offset);

// The two implementations behind each entry point, for tests and benchmarks that compare them.
namespace yuy2 {

void ConvertPortable(std::uint8_t* dst, int dstStride, const std::uint8_t* y, const std::uint8_t* u,
                     const std::uint8_t* v, int lumaPad, int chromaPad, int width, int height, int shift,
                     int offset);
void FastAdjustPortable(std::uint8_t* dst, int dstStride, const std::uint8_t* y, const std::uint8_t* u,
                        const std::uint8_t* v, int yStride, int uvStride, int width, int height, int shiftCode,
                        int offset);

// False when the build has no SSE2; the Sse2 functions then run the portable code.
bool HaveSse2();
void ConvertSse2(std::uint8_t* dst, int dstStride, const std::uint8_t* y, const std::uint8_t* u,
                 const std::uint8_t* v, int lumaPad, int chromaPad, int width, int height, int shift, int offset);
void FastAdjustSse2(std::uint8_t* dst, int dstStride, const std::uint8_t* y, const std::uint8_t* u,
                    const std::uint8_t* v, int yStride, int uvStride, int width, int height, int shiftCode,
                    int offset);

}  // namespace yuy2
}  // namespace dvr
