// The process-wide table of processor-selected pixel and coefficient routines.
//
// Every block operation of the system's own video decoders (and of the codec library's
// encoder) goes through a slot of this table: block copies, half-sample motion compensation,
// H.263 (de)quantisation, the 8x8 DCTs, sums of absolute differences and the colour-space
// conversions. Each slot has a portable routine and, for most slots, faster ones chosen by
// processor features. Two installers fill it, both once per process before the first decoder
// opens (SetUpVideoDecoding): InitCompactDspTable (29 slots), then InitDspTable (79 slots and the
// MPEG-4 inverse DCT), which owns the 24 slots they share.
//
// The table is the one place where routines are chosen by processor: each installer puts the
// portable routine into every slot first, then the routines of each feature level the processor
// has over them, then (when it identifies the processor itself) the builds for wider registers
// (AVX, AVX2, AVX-512) over the routines they compute bit for bit. Callers pay one indirect call
// per block, never a check.
//
// A table, once published, never changes: an installer builds a complete new table from the
// current one and publishes it with one atomic pointer store, and published tables live until
// the process ends. A decoder keeps the table it took when it opened, so a later installer
// running on another thread neither races with it nor switches it to routines that round
// differently in the middle of a stream.
#pragma once

#include <array>
#include <cstdint>

namespace dvr {

// Multipliers of the H.263 quantiser: entry q = 65536 / (2q) + 1, entry 0 = 0.
inline constexpr std::array<std::uint32_t, 32> QuantMultiplier = [] {
  std::array<std::uint32_t, 32> m{};
  for (std::uint32_t q = 1; q < 32; ++q) m[q] = 65536u / (2u * q) + 1u;
  return m;
}();

// Planar 4:2:0 to a packed picture (and the reverse); the packed picture comes first.
using ConvertOutFn = void (*)(std::uint8_t* packed, int packedStride, const std::uint8_t* y,
                              const std::uint8_t* u, const std::uint8_t* v, int yStride, int uvStride,
                              int width, int height, int flip);
using ConvertInFn = void (*)(const std::uint8_t* packed, int packedStride, std::uint8_t* y, std::uint8_t* u,
                             std::uint8_t* v, int yStride, int uvStride, int width, int height, int flip);
using Yv12CopyFn = void (*)(std::uint8_t* dstY, std::uint8_t* dstU, std::uint8_t* dstV, int dstYStride,
                            int dstUvStride, const std::uint8_t* srcY, const std::uint8_t* srcU,
                            const std::uint8_t* srcV, int srcYStride, int srcUvStride, int width, int height,
                            int flip);
// One contiguous 4:2:0 buffer (Y, U, V) to packed Y0 U Y1 V, and the reverse.
using PlanarToYuyvFn = void (*)(const std::uint8_t* src, std::uint8_t* dst, int width, int height);
using YuyvToPlanarFn = void (*)(std::uint8_t* dst, const std::uint8_t* src, int width, int height);
// Sums of absolute differences. The third and fourth arguments are strides; which block steps
// by which depends on the routine (see the slot comments).
using SadFn = std::uint32_t (*)(const std::uint8_t* cur, const std::uint8_t* ref, int stride3, int stride4);
using DevFn = std::uint32_t (*)(const std::uint8_t* src, int stride);
using CopySadFn = std::uint32_t (*)(std::uint8_t* dst, const std::uint8_t* cur, const std::uint8_t* ref,
                                    int stride);
// (De)quantisation: (output block, input block, quantiser) -> 0 or the sum of the absolute levels.
using QuantFn = std::int32_t (*)(std::int16_t* out, const std::int16_t* in, int q);
using QuantDequantFn = std::int32_t (*)(std::int16_t* levels, std::int16_t* coeffs, int q);
using AddResidualFn = void (*)(std::uint8_t* dst, const std::uint8_t* pred, const std::int16_t* residual,
                               int dstStride, int predStride);
using SubtractFn = void (*)(std::int16_t* diff, const std::uint8_t* a, const std::uint8_t* b, int aStride,
                            int bStride);
using CopyBlockFn = void (*)(std::uint8_t* dst, const std::uint8_t* src, int dstStride, int srcStride);
using Widen8To16Fn = void (*)(std::int16_t* dst, const std::uint8_t* src, int dstStride, int srcStride);
using Narrow16To8Fn = void (*)(std::uint8_t* dst, const std::int16_t* src, int dstStride, int srcStride);
using BlockTransformFn = void (*)(std::int16_t* block);
using CodedBlockPatternFn = std::uint32_t (*)(const std::int16_t* blocks);
using ResetFn = void (*)();
using CopyBytesFn = void (*)(void* dst, const void* src, std::uint32_t count);
using Narrow16To8LineFn = void (*)(std::uint8_t* dst, const std::int16_t* src, int count);
using Widen8To16LineFn = void (*)(std::int16_t* dst, const std::uint8_t* src, int count);
using FrameSumFn = void (*)(std::uint16_t* sums, const std::uint8_t* frame, int count);
using FrameSumSlideFn = void (*)(std::uint16_t* sums, const std::uint8_t* newest, const std::uint8_t* oldest,
                                 int count);
using FrameMeanFn = void (*)(std::uint8_t* out, const std::uint16_t* sums, int count);
using FrameSlideMeanFn = void (*)(std::uint8_t* out, std::uint16_t* sums, const std::uint8_t* newest,
                                  const std::uint8_t* oldest, int count);
using MotionMaskFn = void (*)(std::uint8_t* mask, const std::uint8_t* a, const std::uint8_t* b, int width,
                              int rows, int threshold);

struct DspFunctionTable {
  // --- the 24 slots both installers fill ---
  ConvertOutFn Yv12ToRgb32;
  ConvertOutFn Yv12ToRgb24;
  // Compact routines: cur rows 16 apart, ref rows stride3 apart (stride4 unused).
  // Library portable: cur rows stride3 apart, ref rows stride4 apart.
  // Library SIMD: both blocks step by stride3 (stride4 unused).
  SadFn Sad8x8;
  DevFn Dev16x16;
  SadFn Sad16x16;
  QuantFn DequantH263Intra;  // (coeffs, levels, q) -> 0
  QuantFn QuantH263Inter;    // (levels, coeffs, q) -> sum of |levels|
  QuantFn DequantH263Inter;  // (coeffs, levels, q) -> 0
  QuantFn QuantH263Intra;    // (levels, coeffs, q) -> 0
  AddResidualFn AddResidual8x8;
  SubtractFn SubtractBlock8x8;
  Widen8To16Fn Copy8To16;        // dstStride in elements, srcStride in bytes
  Narrow16To8Fn Copy16To8Clamped;  // dstStride in bytes, srcStride in elements
  CopyBlockFn Copy8x8;
  CopyBlockFn HalfpelH16x16;
  CopyBlockFn HalfpelV16x16;
  CopyBlockFn HalfpelHv16x16;
  CopyBlockFn HalfpelH8x8;
  CopyBlockFn HalfpelV8x8;
  CopyBlockFn HalfpelHv8x8;
  BlockTransformFn Idct8x8;
  BlockTransformFn Fdct8x8;
  CodedBlockPatternFn CodedBlockPattern;  // six blocks -> bit (5 - i) per block with AC
  ResetFn ResetMmxState;

  // --- filled by InitCompactDspTable only ---
  PlanarToYuyvFn Yv12ToYuyv;
  YuyvToPlanarFn YuyvToYv12;
  CopySadFn CopySad16x16;
  CopyBlockFn Copy16x16;
  CopyBytesFn CopyBytes;

  // --- filled by InitDspTable only: the decoder's half-pel set ---
  CopyBlockFn DecHalfpelH8x8;
  CopyBlockFn DecHalfpelV8x8;
  CopyBlockFn DecHalfpelHv8x8;
  CopyBlockFn DecHalfpelH16x16;
  CopyBlockFn DecHalfpelV16x16;
  CopyBlockFn DecHalfpelHv16x16;
  QuantDequantFn QuantDequantH263Inter;
  // The MPEG-4 decoder's and encoder's single-precision inverse DCT (mpeg4_idct.h); unlike
  // Idct8x8 every routine of this slot gives the same results.
  BlockTransformFn Mpeg4Idct8x8;
  // Block and line transfers.
  Narrow16To8LineFn Copy16To8ClampedLinear;
  Narrow16To8Fn Copy16To8Unsigned;
  Widen8To16LineFn Widen8To16Linear;
  Widen8To16LineFn Widen8To16LinearSecond;
  Widen8To16Fn Copy8To16Second;
  Narrow16To8LineFn Copy16To8UnsignedLinear;
  // Frame averaging and the encoder's motion mask.
  FrameSumFn FrameSumAdd;
  FrameSumFn FrameSumSubtract;
  FrameSumSlideFn FrameSumSlide;
  FrameMeanFn FrameMean4;
  FrameMeanFn FrameMean5;
  FrameSlideMeanFn FrameSlideMean5;
  MotionMaskFn MotionMask;
  // Colour-space conversions (Yv12ToRgb24 and Yv12ToRgb32 are above).
  ConvertOutFn Yv12ToYuy2;
  ConvertOutFn Yv12ToUyvy;
  ConvertOutFn Yv12ToRgba;
  ConvertOutFn Yv12ToArgb;
  ConvertOutFn Yv12ToAbgr;
  ConvertOutFn Yv12ToRgb565;
  ConvertOutFn Yv12ToRgb555;
  ConvertInFn Yuy2ToYv12;
  ConvertInFn UyvyToYv12;
  ConvertInFn Rgb24ToYv12;
  ConvertInFn RgbaToYv12;
  ConvertInFn Rgb32ToYv12;
  ConvertInFn ArgbToYv12;
  ConvertInFn AbgrToYv12;
  ConvertInFn Rgb565ToYv12;
  ConvertInFn Rgb555ToYv12;
  ConvertOutFn Yv12ToYuy2Interlaced;
  ConvertOutFn Yv12ToUyvyInterlaced;
  ConvertOutFn Yv12ToRgb24Interlaced;
  ConvertOutFn Yv12ToRgbaInterlaced;
  ConvertOutFn Yv12ToRgb32Interlaced;
  ConvertOutFn Yv12ToArgbInterlaced;
  ConvertOutFn Yv12ToAbgrInterlaced;
  ConvertOutFn Yv12ToRgb565Interlaced;
  ConvertOutFn Yv12ToRgb555Interlaced;
  ConvertInFn Yuy2ToYv12Interlaced;
  ConvertInFn UyvyToYv12Interlaced;
  ConvertInFn Rgb24ToYv12Interlaced;
  ConvertInFn RgbaToYv12Interlaced;
  ConvertInFn Rgb32ToYv12Interlaced;
  ConvertInFn ArgbToYv12Interlaced;
  ConvertInFn AbgrToYv12Interlaced;
  ConvertInFn Rgb565ToYv12Interlaced;
  ConvertInFn Rgb555ToYv12Interlaced;
  Yv12CopyFn Yv12Copy;
};

// The table published last. Before any installer ran it holds the portable routines of both
// installers, so no slot is ever empty. The reference stays valid for the process lifetime.
const DspFunctionTable& CurrentDspTable();

// The two installers: flags 0 identifies the processor (IdentifyCpu for the compact installer,
// IdentifyCpuProbed for the library's); any other value is the feature set to use.
void InitCompactDspTable(std::int32_t flags);
void InitDspTable(std::int32_t flags);

// What the installers publish, without publishing: `base` with the installer's slots filled for
// the feature set `features` (already identified; 0 means portable only).
DspFunctionTable BuildCompactDspTable(const DspFunctionTable& base, std::int32_t features);
DspFunctionTable BuildLibraryDspTable(const DspFunctionTable& base, std::int32_t features);

}  // namespace dvr
