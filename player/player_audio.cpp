/*
 * Decodes one audio record's block with the process's decoder and queues the samples on the ring.
 * PlayRecord holds the mutex across both steps, so two callers cannot interleave the decoder's
 * running state.
 */
#include "player/player_audio.h"

namespace dvr {

std::span<const std::int16_t, AdpcmDecoder::kOutputSamples> DecodeAdpcmRecord(
    AdpcmDecoder& decoder, std::span<const std::uint8_t, AdpcmDecoder::kInputBytes> block) {
  decoder.Decode(block);
  return decoder.Output();
}

bool WriteAudioBlock(AudioOutRing& ring, std::span<const std::int16_t, AudioOutRing::kBufferSamples> samples) {
  return ring.Write(samples);
}

bool PlayerAudio::PlayRecord(std::span<const std::uint8_t, AdpcmDecoder::kInputBytes> block) {
  std::lock_guard lock(mutex_);
  return WriteAudioBlock(ring_, DecodeAdpcmRecord(decoder_, block));
}

}  // namespace dvr
