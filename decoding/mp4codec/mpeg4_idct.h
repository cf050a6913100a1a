// The decoder's inverse DCT: separable, in single precision, rounded to the nearest integer.
//
// The MPEG-4 reconstruction of encoders and reference decoders assumes an inverse transform of
// IEEE 1180 accuracy; the 16-bit fixed-point routine of the DSP table drifts by several levels
// from it within a picture, which then accumulates over a chain of P-VOPs.
#pragma once

#include <cstdint>

namespace dvr {

void Mpeg4Idct8x8Portable(std::int16_t* block);
void Mpeg4Idct8x8Sse2(std::int16_t* block);
// Run only on a processor with AVX2, and with AVX-512 F (SelectMpeg4Idct checks).
void Mpeg4Idct8x8Avx2(std::int16_t* block);
void Mpeg4Idct8x8Avx512(std::int16_t* block);

// Every sample of the transform of a block whose only non-zero coefficient is its DC `dc`: the
// value each routine above gives there.
int Mpeg4IdctDcOnly(std::int16_t dc);

// The routine the decoder uses on this processor.
using Mpeg4IdctFn = void (*)(std::int16_t* block);
Mpeg4IdctFn SelectMpeg4Idct();

}  // namespace dvr
