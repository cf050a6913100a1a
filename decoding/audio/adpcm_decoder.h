// Turns one DvrAudioBlock (512 bytes of 4-bit G.721 codes, low nibble first) into 1,024 samples
// of 16-bit PCM, the unit the audio ring plays. The state carries from block to block and is
// never reset, so one decoder follows one audio stream at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "decoding/g721/g721.h"

namespace dvr {

class AdpcmDecoder {
 public:
  static constexpr size_t kInputBytes = 512;
  static constexpr size_t kOutputSamples = 1024;

  // Decodes `input` into Output(); returns 2,048 (bytes produced).
  int Decode(std::span<const uint8_t, kInputBytes> input);
  std::span<const int16_t, kOutputSamples> Output() const { return output_; }

 private:
  G721State state_{};
  std::array<int16_t, kOutputSamples> output_{};
};

}  // namespace dvr
