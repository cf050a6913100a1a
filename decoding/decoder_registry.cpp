#include "decoding/decoder_registry.h"

#include "decoding/volheader/picture_size.h"
#include "decoding/compact/compact_decoder.h"
#include "decoding/compact_video_decoder.h"
#include "decoding/dsp/dsp_table.h"
#include "decoding/mp4codeclib_decoder.h"
#include "decoding/xvid_decoder.h"

namespace dvr {

DecoderRegistry::DecoderRegistry() = default;
DecoderRegistry::~DecoderRegistry() = default;

void DecoderRegistry::SetFactory(int type, DecoderFactory factory) {
  std::lock_guard guard(lock_);
  if (type >= 0 && type < static_cast<int>(factories_.size())) factories_[type] = factory;
}

int DecoderRegistry::Create(int type, int width, int height) {
  std::lock_guard guard(lock_);
  if (closed_ || count_ >= kSlotCount) return -1;
  if (!IsAcceptablePictureSize(width, height)) return -1;
  int slot = 0;
  while (slot < kSlotCount && slots_[slot]) ++slot;
  if (slot == kSlotCount) return -1;
  const int kind = type == kDecoderMp4CodecLib || type == kDecoderCompact ? type : kDecoderXvid;
  const DecoderFactory factory = factories_[kind];
  if (!factory) return -1;
  std::unique_ptr<VideoDecoder> decoder = factory(width, height);
  if (!decoder || !decoder->Open()) return -1;
  slots_[slot] = std::move(decoder);
  ++count_;
  return slot;
}

int DecoderRegistry::Decode(int slot, int length, const std::uint8_t* data, std::uint8_t* out) {
  if (slot < 0 || slot >= kSlotCount || length < 0 || !out || (!data && length > 0)) return 0;
  VideoDecoder* decoder = slots_[slot].get();
  return decoder ? decoder->Decode(data, out, length) : 0;
}

bool DecoderRegistry::Drain(int slot, std::uint8_t* out) {
  if (slot < 0 || slot >= kSlotCount || !out) return false;
  VideoDecoder* decoder = slots_[slot].get();
  return decoder && decoder->Drain(out);
}

void DecoderRegistry::Destroy(int slot) {
  std::lock_guard guard(lock_);
  if (slot < 0 || slot >= kSlotCount || !slots_[slot]) return;
  slots_[slot].reset();
  --count_;
}

void DecoderRegistry::DestroyAll() {
  std::lock_guard guard(lock_);
  for (auto& slot : slots_) slot.reset();
  count_ = 0;
  closed_ = true;
}

int DecoderRegistry::Count() const {
  std::lock_guard guard(lock_);
  return count_;
}

DecoderRegistry& ProcessDecoderRegistry() {
  static DecoderRegistry registry;
  return registry;
}

void InitVideoDecoding() {
  // The compact decoder's code tables and routines, before any decoder exists.
  BuildCompactVlcTables();
  InitCompactDspTable(0);
  DecoderRegistry& registry = ProcessDecoderRegistry();
  registry.SetFactory(kDecoderXvid, &MakeXvidDecoder);
  // Opens only once the codec library lists its MPEG-4 decoder.
  registry.SetFactory(kDecoderMp4CodecLib, &MakeMp4CodecLibDecoder);
  registry.SetFactory(kDecoderCompact, &MakeCompactDecoder);
}

int CreateDecoder(int type, int width, int height) { return ProcessDecoderRegistry().Create(type, width, height); }

void DecodeWithDecoder(int slot, int length, const std::uint8_t* data, std::uint8_t* out) {
  ProcessDecoderRegistry().Decode(slot, length, data, out);
}

void DestroyDecoder(int slot) { ProcessDecoderRegistry().Destroy(slot); }

void DestroyAllDecoders() { ProcessDecoderRegistry().DestroyAll(); }

}  // namespace dvr
