// The Recommendation's synchronous-coding adjustment: when the decoder's output is itself G.711, the
// 8-bit code is nudged so that re-encoding it would give the same ADPCM code (no drift in tandem
// links). No caller of this system asks for G.711 output; the forms are kept for completeness.
#pragma once

#include <cstdint>

namespace dvr::g721 {

int LinearToALaw(int pcm);
int ALawToLinear(int code);
int LinearToMuLaw(int pcm);
int MuLawToLinear(int code);

// sr: reconstructed signal, se: signal estimate, y: scale factor, code: the ADPCM code just decoded,
// sign: its sign bit (8 for 4-bit codes), levels: the quantiser's decision levels.
int TandemAdjustALaw(int sr, int se, int y, int code, int sign, const std::int16_t* levels);
int TandemAdjustMuLaw(int sr, int se, int y, int code, int sign, const std::int16_t* levels);

}  // namespace dvr::g721
