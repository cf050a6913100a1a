// The sound of the viewer: one AdpcmDecoder and one AudioOutRing shared by every player, of
// which only the pane that has the sound writes. A lock keeps one player at a time in the
// decoder, so a change of the sound pane between two blocks cannot mix two decoder states.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>

#include "decoding/audio/adpcm_decoder.h"
#include "decoding/audio/audio_out_ring.h"

namespace dvr {

class SoundOutput {
 public:
  explicit SoundOutput(AudioOutRing& ring) : ring_(ring) {}

  // Decodes and queues the whole DvrAudioBlocks of an audio payload, at most `max_blocks`
  // (six for a live record, one for a record of a file). Returns the blocks queued.
  int PlayBlocks(std::span<const uint8_t> payload, size_t max_blocks);

  AudioOutRing& Ring() { return ring_; }

 private:
  std::mutex mutex_;
  AdpcmDecoder decoder_;
  AudioOutRing& ring_;
};

}  // namespace dvr
