// The MPEG-4 encoder's motion search over the search planes: the reference luma with its edges
// repeated beyond the picture and its three half-sample interpolations, exactly as a decoder
// predicts with rounding type 0, so a vector's prediction is read straight from one of them.
#pragma once

#include <cstdint>

#include "decoding/mp4codec/mpeg4_encoder.h"
#include "decoding/mp4codec/mpeg4_encoder_bits.h"

namespace dvr {

// Samples of the search planes beyond each edge of the whole macroblocks: vectors of fcode 1 reach
// 16 samples out, and the half-sample planes read one more.
inline constexpr int kSearchBorder = 32;
// Vectors of fcode 1, in half samples.
inline constexpr int kMinVector = -32, kMaxVector = 31;

// Lays out the search planes of a width x height picture (whole macroblocks) in `storage`
// (SearchPlanesBytes of it, 64-byte aligned): origins into `planes`, their stride returned.
std::size_t SearchPlanesBytes(int width, int height);
int LayOutSearchPlanes(std::uint8_t* storage, int width, int height, std::uint8_t* planes[4]);
// Fills them from the reference picture's luma.
void BuildSearchPlanes(std::uint8_t* const planes[4], int stride, const std::uint8_t* luma, int lumaStride, int width,
                       int height);

// The prediction of a block at (bx, by) with vector (vx, vy) in half samples, and its stride (the
// planes').
inline const std::uint8_t* SearchPrediction(std::uint8_t* const planes[4], int stride, int bx, int by, int vx, int vy) {
  return planes[(vx & 1) | (vy & 1) << 1] + static_cast<std::ptrdiff_t>(by + (vy >> 1)) * stride + bx + (vx >> 1);
}

struct MotionCandidate {
  int x = 0, y = 0;  // half samples
  int sad = 0;
  int cost = 0;      // sad + lambda x the bits of the vector's difference from the predictor
};

// One block's search: its samples, place and vector predictor, and the weight of a vector bit.
struct MotionSearch {
  std::uint8_t* const* planes;
  int stride;
  const Mpeg4WriteTables* tables;
  const std::uint8_t* cur;
  int curStride;
  int bx, by;  // the block's top left sample
  int px, py;  // the vector predictor
  int lambda;  // SAD units per bit
};

template <int Size>
MotionCandidate EvaluateVector(const MotionSearch& m, int vx, int vy);

// The 16x16 vector of macroblock (x, y): the zero vector, the predictor and the vectors of the
// neighbours in this VOP (left, above, above right) and the last (same place, right, below) as
// starting points, a diamond of full-sample steps from the best of them, then the eight
// half-sample neighbours.
MotionCandidate SearchMacroblock(const Mpeg4EncoderState* e, const MotionSearch& m, int x, int y);

// An 8x8 block's vector near `start` (the macroblock's): full-sample steps, then half samples.
MotionCandidate SearchBlock(const MotionSearch& m, MotionCandidate start);

}  // namespace dvr
