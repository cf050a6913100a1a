// The sound of a window program: one AdpcmDecoder, whose state runs on across records, seeks and
// files, and the process's one AudioOutRing, shared by every player (in the viewer only the pane
// that has the sound writes). A lock keeps one player at a time in the decoder, so a change of the
// sound pane between two blocks cannot mix two decoder states. Blocks are dropped when the ring
// has no free buffer, or is closed (no sound device); nothing waits.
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

  // Buffers waiting on the device, or -1 when the ring is closed.
  int Queued() const { return ring_.IsOpen() ? ring_.Queued() : -1; }
  AudioOutRing& Ring() { return ring_; }

 private:
  std::mutex mutex_;
  AdpcmDecoder decoder_;
  AudioOutRing& ring_;
};

}  // namespace dvr
