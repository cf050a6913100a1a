/*
 * Decodes one 512-byte block with DecodeG721Block into the member output and reports 2,048 bytes
 * produced.
 */
#include "decoding/audio/adpcm_decoder.h"

namespace dvr {

int AdpcmDecoder::Decode(std::span<const uint8_t, kInputBytes> input) {
  DecodeG721Block(input.data(), kInputBytes, output_.data(), &state_);
  return int(kOutputSamples * 2);
}

}  // namespace dvr
