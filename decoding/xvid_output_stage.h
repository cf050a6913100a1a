// The player's output stage for xvidcore: xvidcore hands out its decoded picture as planar 4:2:0
// and this stage turns it into the player's packed YUY2 frame, with
// the player's luma level adjustment (a shift and an offset) applied in the same pass. The
// conversion is the decoding layer's FastAdjust routine, portable or SSE2, any even size.
// With the values the player passes (shift selector 1, offset 0) the output equals xvidcore's own
// YUY2 output byte for byte.
#pragma once

#include <cstdint>

namespace dvr {

// The conversion routine the stage calls (the signature of ConvertYuv420ToYuy2FastAdjust without
// its unused flip argument).
using PlayerYuy2Routine = void (*)(std::uint8_t* dst, int dstStride, const std::uint8_t* y, const std::uint8_t* u,
                                   const std::uint8_t* v, int yStride, int uvStride, int width, int height,
                                   int shiftCode, int offset);

enum class PlayerYuy2Variant { Portable, Sse2 };
PlayerYuy2Routine PlayerYuy2RoutineFor(PlayerYuy2Variant v);

// xvidcore's global initialisation (once per process) and the choice of the output routine: SSE2
// where the processor has it, the portable routine otherwise.
void InitPlayerXvidCore();
PlayerYuy2Routine InstalledPlayerYuy2Routine();

// The player's luma controls as the decode request carries them.
inline constexpr int kPlayerLumaShiftSelector = 1;
inline constexpr int kPlayerLumaOffset = 0;

// The shift a selector v gives: sign(v) x (binary digits of |v| - 1) after clamping v to
// -255..255 (0 gives -1, 1 gives 0, 2 and 3 give 1, 255 gives 7, -4 gives -2).
int PlayerLumaShift(int selector);
// The converter's code for a shift: 0..8 shift left, 9..16 shift right by code - 8.
int PlayerLumaShiftCode(int shift);

// One decoded picture as planes of 4:2:0 with their strides.
struct XvidPlanes {
  const std::uint8_t* y = nullptr;
  const std::uint8_t* u = nullptr;
  const std::uint8_t* v = nullptr;
  int yStride = 0;
  int uvStride = 0;
};

// Writes width x height pixels of `planes` into `out` (rows dstStride bytes apart) with the luma
// level of `selector` and `offset`. Nothing outside those rows is written; width and height must
// be even and not above the planes' picture.
void FinishPlayerXvidPicture(const XvidPlanes& planes, int width, int height, std::uint8_t* out, int dstStride,
                             int selector = kPlayerLumaShiftSelector, int offset = kPlayerLumaOffset,
                             PlayerYuy2Routine routine = nullptr);

}  // namespace dvr
