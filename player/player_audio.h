// The player's sound: one G.721 block decoder per process, whose state runs on across records,
// seeks and files, and the process's shared AudioOutRing. The reader thread plays one audio record
// at a time: DecodeAdpcmRecord turns its 512-byte block into 1,024 samples and WriteAudioBlock
// queues them (dropped when the ring has no free buffer; nothing waits).
#pragma once

#include <cstdint>
#include <mutex>
#include <span>

#include "decoding/audio/adpcm_decoder.h"
#include "decoding/audio/audio_out_ring.h"

namespace dvr {

std::span<const std::int16_t, AdpcmDecoder::kOutputSamples> DecodeAdpcmRecord(
    AdpcmDecoder& decoder, std::span<const std::uint8_t, AdpcmDecoder::kInputBytes> block);

// True when the block was queued.
bool WriteAudioBlock(AudioOutRing& ring, std::span<const std::int16_t, AudioOutRing::kBufferSamples> samples);

class PlayerAudio {
 public:
  // `ring` may be closed (no sound device): records are then decoded and dropped, and pacing does
  // not look at the ring.
  explicit PlayerAudio(AudioOutRing& ring) : ring_(ring) {}

  // Decodes and queues one record's block; true when it was queued. One caller at a time.
  bool PlayRecord(std::span<const std::uint8_t, AdpcmDecoder::kInputBytes> block);
  // Buffers waiting on the device, or -1 when the ring is closed.
  int Queued() const { return ring_.IsOpen() ? ring_.Queued() : -1; }
  AudioOutRing& Ring() { return ring_; }

 private:
  std::mutex mutex_;
  AdpcmDecoder decoder_;
  AudioOutRing& ring_;
};

}  // namespace dvr
