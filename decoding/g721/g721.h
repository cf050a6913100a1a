// The recorder's audio is G.721 ADPCM: 4-bit codes at 8,000 samples per second. The viewer's and the
// player's block decoders feed this decoder one code at a time and collect 16-bit samples. The state
// record and the arithmetic are the Recommendation's, bit for bit, so that our samples match every
// other conforming decoder.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dvr {

// The decoder's adaptive state; names are the Recommendation's. One per audio stream.
struct G721State {
  std::int32_t yl = 0;       // locked (slow) quantiser scale factor
  std::int16_t yu = 0;       // unlocked (fast) scale factor
  std::int16_t dms = 0;      // short-term average magnitude
  std::int16_t dml = 0;      // long-term average magnitude
  std::int16_t ap = 0;       // speed-control parameter
  std::int16_t a[2] = {};    // pole predictor coefficients
  std::int16_t b[6] = {};    // zero predictor coefficients
  std::int16_t pk[2] = {};   // signs of the last two partially reconstructed values
  std::int16_t dq[6] = {};   // last six quantised differences, floating-point form
  std::int16_t sr[2] = {};   // last two reconstructed values, floating-point form
  std::int8_t td = 0;        // delayed tone detector

  friend bool operator==(const G721State&, const G721State&) = default;
};

// The block decoders start from the all-zero record (a value-initialised G721State) and never reset it.
// This is the Recommendation's own reset state, for comparison with other decoders.
G721State G721ResetState();

// Output forms of DecodeG721Sample.
enum G721OutputForm : std::int32_t {
  kG721OutputMuLaw = 1,   // 8-bit mu-law code with the synchronous-coding adjustment
  kG721OutputALaw = 2,    // 8-bit A-law code with the synchronous-coding adjustment
  kG721OutputLinear = 3,  // 16-bit signed linear sample: the form every caller uses
};

// Decodes one code (only its low 4 bits count) and adapts `state`. Form 3 returns the reconstructed
// signal times 4, saturated to the signed 16-bit range; forms 1 and 2 return an 8-bit G.711 code;
// any other form returns -1 after the state update.
std::int32_t DecodeG721Sample(std::int32_t code, std::int32_t outputForm, G721State* state);

// Decodes `count` bytes of codes packed two to a byte, low nibble first (the recorder's layout),
// into 2 x count 16-bit linear samples: the same samples and state as DecodeG721Sample code by code,
// without a call per sample.
void DecodeG721Block(const std::uint8_t* codes, std::size_t count, std::int16_t* out, G721State* state);

}  // namespace dvr
