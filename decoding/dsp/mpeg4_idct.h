// The decoder's inverse DCT: separable, in single precision, rounded to the nearest integer.
//
// The MPEG-4 reconstruction of encoders and reference decoders assumes an inverse transform of
// IEEE 1180 accuracy; the 16-bit fixed-point routine of the DSP table drifts by several levels
// from it within a picture, which then accumulates over a chain of P-VOPs. The decoder and the
// encoder take the routine for this processor from the DSP table (slot Mpeg4Idct8x8).
#pragma once

#include <cstdint>

namespace dvr {

void Mpeg4Idct8x8Portable(std::int16_t* block);
void Mpeg4Idct8x8Sse2(std::int16_t* block);
// Run only on a processor with AVX2, and with AVX-512 F where Mpeg4IdctHalvesProducts() (the
// installer of the DSP table checks both).
void Mpeg4Idct8x8Avx2(std::int16_t* block);
void Mpeg4Idct8x8Avx512(std::int16_t* block);

// Whether the basis is mirrored exactly in single precision, so that the AVX-512 routine's shared
// products give the portable routine's sums.
bool Mpeg4IdctHalvesProducts();

// Every sample of the transform of a block whose only non-zero coefficient is its DC `dc`: the
// value each routine above gives there.
int Mpeg4IdctDcOnly(std::int16_t dc);

}  // namespace dvr
