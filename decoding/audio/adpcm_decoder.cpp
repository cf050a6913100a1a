#include "decoding/audio/adpcm_decoder.h"

namespace dvr {

int AdpcmDecoder::Decode(std::span<const uint8_t, kInputBytes> input) {
  for (size_t i = 0; i < kInputBytes; ++i) {
    output_[2 * i] = int16_t(DecodeG721Sample(input[i] & 0x0F, kG721OutputLinear, &state_));
    output_[2 * i + 1] = int16_t(DecodeG721Sample(input[i] >> 4, kG721OutputLinear, &state_));
  }
  return int(kOutputSamples * 2);
}

}  // namespace dvr
