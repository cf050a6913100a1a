// One process-wide table of decoder objects. A player asks for a decoder of a type and picture size,
// keeps the slot index it gets back, decodes and destroys by slot index; the registry owns the
// objects. Creation and destruction run under the registry's lock, so the process-wide work that an
// Open does (library initialisation) never runs on two threads at once; decoding takes no lock (a
// slot is decoded by one thread at a time and not destroyed while another thread decodes it).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>

#include "decoding/video_decoder.h"

namespace dvr {

// The `type` argument of CreateDecoder: 1 codec library, 2 compact, 0 and every other value XviD.
enum DecoderType : std::int32_t {
  kDecoderXvid = 0,
  kDecoderMp4CodecLib = 1,
  kDecoderCompact = 2,
};

// Whether a registry decode result means a picture was written into the frame: XviD gives the
// written picture's type (above 0); the codec library and the compact decoder give 0.
constexpr bool DecodeResultIsPicture(std::int32_t type, int result) {
  return type == kDecoderMp4CodecLib || type == kDecoderCompact ? result == 0 : result > 0;
}

// Makes an unopened decoder for width x height, or nothing when it cannot be made.
using DecoderFactory = std::unique_ptr<VideoDecoder> (*)(int width, int height);

class DecoderRegistry {
 public:
  static constexpr int kSlotCount = 128;

  DecoderRegistry();
  ~DecoderRegistry();
  DecoderRegistry(const DecoderRegistry&) = delete;
  DecoderRegistry& operator=(const DecoderRegistry&) = delete;

  // Installs the maker of one decoder type (0, 1 or 2). A type without a maker cannot be created.
  void SetFactory(int type, DecoderFactory factory);

  // Slot 0..127 of a new, opened decoder, or -1: registry full or closed, picture size not
  // acceptable, no maker for the type, or the decoder would not open.
  int Create(int type, int width, int height);
  // Nothing for a slot outside 0..127 or an empty one (result 0); else the decoder's own result.
  int Decode(int slot, int length, const std::uint8_t* data, std::uint8_t* out);
  // The slot's stream ended: its next held-back picture into `out` (VideoDecoder::Drain); false
  // when none is left, or for a slot outside 0..127 or an empty one.
  bool Drain(int slot, std::uint8_t* out);
  void Destroy(int slot);
  // Destroys every decoder; afterwards Create returns -1.
  void DestroyAll();

  int Count() const;

 private:
  mutable std::mutex lock_;
  std::array<std::unique_ptr<VideoDecoder>, kSlotCount> slots_;
  std::array<DecoderFactory, 3> factories_{};
  int count_ = 0;
  bool closed_ = false;
};

// The viewer's process-wide registry and the calls its players make.
DecoderRegistry& ProcessDecoderRegistry();

// Called once at start, before any decoder exists: installs the makers of the decoder types this
// build has (XviD, the codec library, the compact decoder) and the compact decoder's tables.
void InitVideoDecoding();
int CreateDecoder(int type, int width, int height);
void DecodeWithDecoder(int slot, int length, const std::uint8_t* data, std::uint8_t* out);
void DestroyDecoder(int slot);
// Called once at exit.
void DestroyAllDecoders();

}  // namespace dvr
