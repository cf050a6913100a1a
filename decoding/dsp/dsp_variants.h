// The routines the installers choose from, by the feature level whose slot position they fill.
//
// This platform has no MMX code: the routines of the MMX and MMX-ext levels (namespaces
// sse2_for_mmx and sse2_for_mmxext) are written with SSE2 intrinsics (or plain code where only
// the extent of the work matters) and give exactly
// the results of that level, including where a level computes differently from the
// portable routine (the SIMD Idct8x8 and DequantH263Intra, the SAD stride convention, the
// rounding YuyvToYv12, the clamping Copy16To8Unsigned, the 6-bit RGB conversion, the
// frame-averaging approximations and MotionMask). Tests compare every SIMD routine with its
// portable twin and the installers' tests compare slots with these addresses.
#pragma once

#include "decoding/dsp/dsp_table.h"

namespace dvr::dsp {

#define DVR_CONVERT_OUT(name)                                                                       \
  void name(std::uint8_t* packed, int packedStride, const std::uint8_t* y, const std::uint8_t* u, \
            const std::uint8_t* v, int yStride, int uvStride, int width, int height, int flip)
#define DVR_CONVERT_IN(name)                                                                             \
  void name(const std::uint8_t* packed, int packedStride, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v, \
            int yStride, int uvStride, int width, int height, int flip)
#define DVR_SAD(name) std::uint32_t name(const std::uint8_t* cur, const std::uint8_t* ref, int stride3, int stride4)
#define DVR_BLOCK(name) void name(std::uint8_t* dst, const std::uint8_t* src, int dstStride, int srcStride)
#define DVR_QUANT(name) std::int32_t name(std::int16_t* out, const std::int16_t* in, int q)

namespace portable {
DVR_CONVERT_OUT(Yv12ToYuy2);
DVR_CONVERT_OUT(Yv12ToUyvy);
DVR_CONVERT_OUT(Yv12ToRgb24);
DVR_CONVERT_OUT(Yv12ToRgba);
DVR_CONVERT_OUT(Yv12ToRgb32);
DVR_CONVERT_OUT(Yv12ToArgb);
DVR_CONVERT_OUT(Yv12ToAbgr);
DVR_CONVERT_OUT(Yv12ToRgb565);
DVR_CONVERT_OUT(Yv12ToRgb555);
DVR_CONVERT_OUT(Yv12ToYuy2Interlaced);
DVR_CONVERT_OUT(Yv12ToUyvyInterlaced);
DVR_CONVERT_OUT(Yv12ToRgb24Interlaced);
DVR_CONVERT_OUT(Yv12ToRgbaInterlaced);
DVR_CONVERT_OUT(Yv12ToRgb32Interlaced);
DVR_CONVERT_OUT(Yv12ToArgbInterlaced);
DVR_CONVERT_OUT(Yv12ToAbgrInterlaced);
DVR_CONVERT_OUT(Yv12ToRgb565Interlaced);
DVR_CONVERT_OUT(Yv12ToRgb555Interlaced);
DVR_CONVERT_IN(Yuy2ToYv12);
DVR_CONVERT_IN(UyvyToYv12);
DVR_CONVERT_IN(Rgb24ToYv12);
DVR_CONVERT_IN(RgbaToYv12);
DVR_CONVERT_IN(Rgb32ToYv12);
DVR_CONVERT_IN(ArgbToYv12);
DVR_CONVERT_IN(AbgrToYv12);
DVR_CONVERT_IN(Rgb565ToYv12);
DVR_CONVERT_IN(Rgb555ToYv12);
DVR_CONVERT_IN(Yuy2ToYv12Interlaced);
DVR_CONVERT_IN(UyvyToYv12Interlaced);
DVR_CONVERT_IN(Rgb24ToYv12Interlaced);
DVR_CONVERT_IN(RgbaToYv12Interlaced);
DVR_CONVERT_IN(Rgb32ToYv12Interlaced);
DVR_CONVERT_IN(ArgbToYv12Interlaced);
DVR_CONVERT_IN(AbgrToYv12Interlaced);
DVR_CONVERT_IN(Rgb565ToYv12Interlaced);
DVR_CONVERT_IN(Rgb555ToYv12Interlaced);
void Yv12Copy(std::uint8_t* dstY, std::uint8_t* dstU, std::uint8_t* dstV, int dstYStride, int dstUvStride,
              const std::uint8_t* srcY, const std::uint8_t* srcU, const std::uint8_t* srcV, int srcYStride,
              int srcUvStride, int width, int height, int flip);
void Yv12ToYuyv(const std::uint8_t* src, std::uint8_t* dst, int width, int height);
void YuyvToYv12(std::uint8_t* dst, const std::uint8_t* src, int width, int height);

DVR_SAD(CompactSad8x8);
DVR_SAD(CompactSad16x16);
DVR_SAD(LibSad8x8);
DVR_SAD(LibSad16x16);
std::uint32_t Dev16x16(const std::uint8_t* src, int stride);
std::uint32_t CopySad16x16(std::uint8_t* dst, const std::uint8_t* cur, const std::uint8_t* ref, int stride);

DVR_QUANT(DequantH263Intra);
DVR_QUANT(DequantH263Inter);
DVR_QUANT(QuantH263Intra);
DVR_QUANT(QuantH263Inter);
std::int32_t QuantDequantH263Inter(std::int16_t* levels, std::int16_t* coeffs, int q);

void AddResidual8x8(std::uint8_t* dst, const std::uint8_t* pred, const std::int16_t* residual, int dstStride,
                    int predStride);
void SubtractBlock8x8(std::int16_t* diff, const std::uint8_t* a, const std::uint8_t* b, int aStride, int bStride);
void Copy8To16(std::int16_t* dst, const std::uint8_t* src, int dstStride, int srcStride);
void Copy16To8Clamped(std::uint8_t* dst, const std::int16_t* src, int dstStride, int srcStride);
DVR_BLOCK(Copy8x8);
DVR_BLOCK(Copy16x16);
DVR_BLOCK(HalfpelH16x16);
DVR_BLOCK(HalfpelV16x16);
DVR_BLOCK(HalfpelHv16x16);
DVR_BLOCK(HalfpelH8x8);
DVR_BLOCK(HalfpelV8x8);
DVR_BLOCK(HalfpelHv8x8);

void Idct8x8(std::int16_t* block);     // 16-bit fixed-point reference transform
void LibIdct8x8(std::int16_t* block);  // the codec library's floating-point transform
void Fdct8x8(std::int16_t* block);
std::uint32_t CodedBlockPattern(const std::int16_t* blocks);
void ResetMmxState();
void CopyBytes(void* dst, const void* src, std::uint32_t count);

void Copy16To8ClampedLinear(std::uint8_t* dst, const std::int16_t* src, int count);
void Copy16To8Unsigned(std::uint8_t* dst, const std::int16_t* src, int dstStride, int srcStride);
void Widen8To16Linear(std::int16_t* dst, const std::uint8_t* src, int count);
void Copy16To8UnsignedLinear(std::uint8_t* dst, const std::int16_t* src, int count);
void FrameSumAdd(std::uint16_t* sums, const std::uint8_t* newest, int count);
void FrameSumSubtract(std::uint16_t* sums, const std::uint8_t* oldest, int count);
void FrameSumSlide(std::uint16_t* sums, const std::uint8_t* newest, const std::uint8_t* oldest, int count);
void FrameMean4(std::uint8_t* out, const std::uint16_t* sums, int count);
void FrameMean5(std::uint8_t* out, const std::uint16_t* sums, int count);
void FrameSlideMean5(std::uint8_t* out, std::uint16_t* sums, const std::uint8_t* newest, const std::uint8_t* oldest,
                     int count);
void MotionMask(std::uint8_t* mask, const std::uint8_t* a, const std::uint8_t* b, int width, int rows,
                int threshold);
}  // namespace portable

namespace sse2_for_mmx {
DVR_CONVERT_OUT(Yv12ToRgb32);  // 6-bit fixed point, 16-bit saturating
DVR_CONVERT_OUT(Yv12ToRgb24);
void Yv12ToYuyv(const std::uint8_t* src, std::uint8_t* dst, int width, int height);
void YuyvToYv12(std::uint8_t* dst, const std::uint8_t* src, int width, int height);  // rounds
DVR_SAD(CompactSad8x8);
DVR_SAD(CompactSad16x16);
DVR_SAD(LibSad8x8);
DVR_SAD(LibSad16x16);
std::uint32_t Dev16x16(const std::uint8_t* src, int stride);
std::uint32_t CopySad16x16(std::uint8_t* dst, const std::uint8_t* cur, const std::uint8_t* ref, int stride);
DVR_QUANT(DequantH263Intra);
DVR_QUANT(DequantH263Inter);
DVR_QUANT(QuantH263Intra);
DVR_QUANT(QuantH263Inter);
void AddResidual8x8(std::uint8_t* dst, const std::uint8_t* pred, const std::int16_t* residual, int dstStride,
                    int predStride);
void SubtractBlock8x8(std::int16_t* diff, const std::uint8_t* a, const std::uint8_t* b, int aStride, int bStride);
void Copy8To16(std::int16_t* dst, const std::uint8_t* src, int dstStride, int srcStride);
void Copy16To8Clamped(std::uint8_t* dst, const std::int16_t* src, int dstStride, int srcStride);
DVR_BLOCK(Copy8x8);
DVR_BLOCK(Copy16x16);
DVR_BLOCK(HalfpelH16x16);
DVR_BLOCK(HalfpelV16x16);
DVR_BLOCK(HalfpelHv16x16);
DVR_BLOCK(HalfpelH8x8);
DVR_BLOCK(HalfpelV8x8);
DVR_BLOCK(HalfpelHv8x8);
void Idct8x8(std::int16_t* block);
void Fdct8x8(std::int16_t* block);
void ResetMmxState();
void Copy16To8Linear(std::uint8_t* dst, const std::int16_t* src, int count);  // groups of 16, clamps
void Widen8To16Linear(std::int16_t* dst, const std::uint8_t* src, int count);  // groups of 16
DVR_CONVERT_OUT(Yv12ToYuy2);
DVR_CONVERT_OUT(Yv12ToUyvy);
DVR_CONVERT_OUT(Yv12ToYuy2Interlaced);
DVR_CONVERT_OUT(Yv12ToUyvyInterlaced);
DVR_CONVERT_IN(Yuy2ToYv12);
DVR_CONVERT_IN(UyvyToYv12);
DVR_CONVERT_IN(Rgb24ToYv12);
DVR_CONVERT_IN(Rgb32ToYv12);
}  // namespace sse2_for_mmx

namespace sse2_for_mmxext {
DVR_SAD(CompactSad16x16);
DVR_SAD(LibSad8x8);
DVR_SAD(LibSad16x16);
std::uint32_t Dev16x16(const std::uint8_t* src, int stride);
DVR_QUANT(DequantH263Intra);
DVR_QUANT(DequantH263Inter);
DVR_BLOCK(HalfpelH16x16);
DVR_BLOCK(HalfpelV16x16);
DVR_BLOCK(HalfpelHv16x16);
DVR_BLOCK(HalfpelH8x8);
DVR_BLOCK(HalfpelV8x8);
DVR_BLOCK(HalfpelHv8x8);
void Idct8x8(std::int16_t* block);
void Fdct8x8(std::int16_t* block);
}  // namespace sse2_for_mmxext

namespace sse2 {
DVR_SAD(CompactSad16x16);
DVR_SAD(LibSad16x16);  // current block 16-byte aligned
std::uint32_t Dev16x16(const std::uint8_t* src, int stride);
std::uint32_t CopySad16x16(std::uint8_t* dst, const std::uint8_t* cur, const std::uint8_t* ref, int stride);
DVR_QUANT(DequantH263Intra);
DVR_QUANT(DequantH263Inter);
DVR_QUANT(QuantH263Intra);
DVR_QUANT(QuantH263Inter);
// Destination start and stride multiples of 16.
DVR_BLOCK(HalfpelH16x16);
DVR_BLOCK(HalfpelV16x16);
DVR_BLOCK(HalfpelHv16x16);
DVR_BLOCK(LibHalfpelH16x16);
DVR_BLOCK(LibHalfpelV16x16);
DVR_BLOCK(LibHalfpelHv16x16);
void Idct8x8(std::int16_t* block);
void Fdct8x8(std::int16_t* block);
std::uint32_t CodedBlockPattern(const std::int16_t* blocks);
void CopyBytes(void* dst, const void* src, std::uint32_t count);  // whole 128-byte blocks
void FrameSumAdd(std::uint16_t* sums, const std::uint8_t* newest, int count);
void FrameSumSubtract(std::uint16_t* sums, const std::uint8_t* oldest, int count);
void FrameSumSlide(std::uint16_t* sums, const std::uint8_t* newest, const std::uint8_t* oldest, int count);
void FrameMean4(std::uint8_t* out, const std::uint16_t* sums, int count);
void FrameMean5(std::uint8_t* out, const std::uint16_t* sums, int count);
void FrameSlideMean5(std::uint8_t* out, std::uint16_t* sums, const std::uint8_t* newest, const std::uint8_t* oldest,
                     int count);
void MotionMask(std::uint8_t* mask, const std::uint8_t* a, const std::uint8_t* b, int width, int rows,
                int threshold);
}  // namespace sse2

namespace sse3 {
DVR_SAD(CompactSad16x16);
DVR_SAD(LibSad16x16);
DVR_BLOCK(HalfpelH16x16);
DVR_BLOCK(HalfpelV16x16);
DVR_BLOCK(HalfpelHv16x16);
}  // namespace sse3

// Builds of SSE2-level routines for wider registers, with the SSE2 builds' results bit for bit.
// The feature flags stop at SSE3, so the installers ask the processor for these themselves and
// put them into the slots the SSE2 routine would fill. Callable only where the processor has AVX
// (avx::) or AVX2 (avx2::, simd_avx2.cpp).
namespace avx {
void Idct8x8(std::int16_t* block);  // block 16-byte aligned, results of sse2::Idct8x8
}  // namespace avx
namespace avx2 {
DVR_SAD(CompactSad16x16);
void Idct8x8(std::int16_t* block);  // block 16-byte aligned, results of sse2::Idct8x8
void Fdct8x8(std::int16_t* block);  // block 16-byte aligned, results of the SSE2 forward DCT
}  // namespace avx2

#undef DVR_CONVERT_OUT
#undef DVR_CONVERT_IN
#undef DVR_SAD
#undef DVR_BLOCK
#undef DVR_QUANT

}  // namespace dvr::dsp
