/*
 * Decodes each whole 512-byte block of a payload, at most max_blocks, under the lock. It counts
 * the blocks the ring accepted; a dropped block still advances the decoder state, and a partial
 * tail is ignored.
 */
#include "decoding/audio/sound_output.h"

#include <algorithm>

namespace dvr {

int SoundOutput::PlayBlocks(std::span<const uint8_t> payload, size_t max_blocks) {
  const size_t blocks = std::min(max_blocks, payload.size() / AdpcmDecoder::kInputBytes);
  int queued = 0;
  std::lock_guard lock(mutex_);
  for (size_t b = 0; b < blocks; ++b) {
    decoder_.Decode(payload.subspan(b * AdpcmDecoder::kInputBytes).first<AdpcmDecoder::kInputBytes>());
    if (ring_.Write(decoder_.Output())) ++queued;
  }
  return queued;
}

}  // namespace dvr
