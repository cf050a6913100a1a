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

// An 8x8 block of 16-bit samples into the picture, limited to 0..255.
void StoreBlock(std::uint8_t* dst, int stride, const std::int16_t* block);

}  // namespace dvr
