// The pieces of the MPEG-4 encoder that its files share.
#pragma once

#include "decoding/mp4codec/mpeg4_encoder.h"

namespace dvr {

// Codes macroblock (x, y) as intra and reconstructs it; in P-VOPs with the not_coded bit and the
// P-VOP macroblock type codes (mpeg4_encode_intra.cpp).
void EncodeIntraMacroblock(Mpeg4EncoderState* e, int x, int y, bool pVop);

// Codes macroblock (x, y) of a P-VOP, its mode chosen, and reconstructs it (mpeg4_encode_inter.cpp).
void EncodePredictedMacroblock(Mpeg4EncoderState* e, int x, int y);

// The weights of the P-VOP decisions for the state's quantiser.
void SetDecisionWeights(Mpeg4EncoderState* e);

// The top left samples of the six blocks of macroblock (x, y) in `p`: the four luma blocks, then U
// and V.
inline void BlockOrigins(const Mpeg4Picture& p, int x, int y, std::uint8_t* at[6]) {
  const int ys = p.strides[0], cs = p.strides[1];
  std::uint8_t* luma = p.planes[0] + 16 * y * ys + 16 * x;
  at[0] = luma;
  at[1] = luma + 8;
  at[2] = luma + 8 * ys;
  at[3] = luma + 8 * ys + 8;
  at[4] = p.planes[1] + 8 * y * cs + 8 * x;
  at[5] = p.planes[2] + 8 * y * cs + 8 * x;
}

// An 8x8 block of 16-bit samples into the picture, limited to 0..255.
void StoreBlock(std::uint8_t* dst, int stride, const std::int16_t* block);

}  // namespace dvr
