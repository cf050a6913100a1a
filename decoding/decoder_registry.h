// Numbered slots over the one decoder interface, for callers that keep a decoder by slot index: a
// caller asks for a decoder of a type and picture size, keeps the slot index it gets back, decodes
// and destroys by slot index; the registry owns the objects, which are the same ones
// OpenVideoDecoder makes. Creation and destruction run under the registry's lock; decoding takes
// no lock (a slot is decoded by one thread at a time and not destroyed while another thread
// decodes it).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>

#include "decoding/video_decoder.h"

namespace dvr {

// The codec of a registry type number: 1 the codec library, 2 compact, 0 and every other value XviD.
VideoCodec CodecOfRegistryType(int type);

// Makes an unopened decoder for width x height, or nothing when it cannot be made.
using DecoderFactory = std::unique_ptr<VideoDecoder> (*)(int width, int height);

class DecoderRegistry {
 public:
  static constexpr int kSlotCount = 128;

  DecoderRegistry();
  ~DecoderRegistry();
  DecoderRegistry(const DecoderRegistry&) = delete;
  DecoderRegistry& operator=(const DecoderRegistry&) = delete;

  // Installs the maker of one codec; a codec without a maker cannot be created.
  void SetFactory(VideoCodec codec, DecoderFactory factory);

  // Slot 0..127 of a new, opened decoder, or -1: registry full or closed, picture size not
  // acceptable, no maker for the type, or the decoder would not open.
  int Create(int type, int width, int height);
  // Nothing for a slot outside 0..127 or an empty one; else the decoder's result.
  DecodeResult Decode(int slot, int length, const std::uint8_t* data, std::uint8_t* out);
  // The slot's stream ended: its next held-back picture into `out`.
  DecodeResult Drain(int slot, std::uint8_t* out);
  void Destroy(int slot);
  // Destroys every decoder; afterwards Create returns -1.
  void DestroyAll();

  int Count() const;

 private:
  mutable std::mutex lock_;
  std::array<std::unique_ptr<VideoDecoder>, kSlotCount> slots_;
  std::array<DecoderFactory, 4> factories_{};
  int count_ = 0;
  bool closed_ = false;
};

// The viewer's process-wide registry and the calls made on it.
DecoderRegistry& ProcessDecoderRegistry();

// Called once at start, before any decoder exists: the process-wide decoding tables
// (SetUpVideoDecoding) and the makers of XviD, the codec library and the compact decoder.
void InitVideoDecoding();
int CreateDecoder(int type, int width, int height);
void DecodeWithDecoder(int slot, int length, const std::uint8_t* data, std::uint8_t* out);
void DestroyDecoder(int slot);
// Called once at exit.
void DestroyAllDecoders();

}  // namespace dvr
