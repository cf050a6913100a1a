/*
 * Keeps up to 128 decoders in numbered slots behind the VideoDecoder interface. InitVideoDecoding
 * installs one factory per codec, and Create opens a decoder from its type's factory in the lowest
 * free slot. Decode and Drain forward to that slot. Destroy frees one slot, while DestroyAll frees
 * them all and closes the registry to further creation.
 */
#include "decoding/decoder_registry.h"

#include "decoding/xvid_handle_cache.h"

#include <span>

namespace dvr {

VideoCodec CodecOfRegistryType(int type) {
  if (type == 1) return VideoCodec::kCodecLib;
  if (type == 2) return VideoCodec::kCompact;
  return VideoCodec::kXvid;
}

DecoderRegistry::DecoderRegistry() = default;
DecoderRegistry::~DecoderRegistry() = default;

void DecoderRegistry::SetFactory(VideoCodec codec, DecoderFactory factory) {
  std::lock_guard guard(lock_);
  factories_[static_cast<std::size_t>(codec)] = factory;
}

int DecoderRegistry::Create(int type, int width, int height) {
  std::lock_guard guard(lock_);
  // Once DestroyAll has run, closed_ stays set for the registry's life.
  if (closed_ || count_ >= kSlotCount) return -1;
  if (!IsAcceptablePictureSize(width, height)) return -1;
  int slot = 0;
  while (slot < kSlotCount && slots_[slot]) ++slot;
  if (slot == kSlotCount) return -1;
  // factories_ is indexed by the codec's enum value; for example, type 2 maps to kCompact.
  const DecoderFactory factory = factories_[static_cast<std::size_t>(CodecOfRegistryType(type))];
  if (!factory) return -1;
  std::unique_ptr<VideoDecoder> decoder = factory(width, height);
  // A decoder that fails Open is freed here by its unique_ptr, and the slot stays empty.
  if (!decoder || !decoder->Open()) return -1;
  slots_[slot] = std::move(decoder);
  ++count_;
  return slot;
}

DecodeResult DecoderRegistry::Decode(int slot, int length, const std::uint8_t* data, std::uint8_t* out) {
  // Null data is accepted only with length 0, which yields an empty span.
  if (slot < 0 || slot >= kSlotCount || length < 0 || !out || (!data && length > 0)) return {};
  VideoDecoder* decoder = slots_[slot].get();
  if (!decoder) return {};
  return decoder->Decode(std::span<const std::uint8_t>(data, static_cast<std::size_t>(length)), out);
}

DecodeResult DecoderRegistry::Drain(int slot, std::uint8_t* out) {
  if (slot < 0 || slot >= kSlotCount || !out) return {};
  VideoDecoder* decoder = slots_[slot].get();
  return decoder ? decoder->Drain(out) : DecodeResult{};
}

void DecoderRegistry::Destroy(int slot) {
  std::lock_guard guard(lock_);
  if (slot < 0 || slot >= kSlotCount || !slots_[slot]) return;
  slots_[slot].reset();
  // count_ drops only for a held slot, so destroying the same slot twice lowers it once.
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

namespace {

// One instantiation per codec gives a plain function that fits the DecoderFactory pointer type.
template <VideoCodec codec>
std::unique_ptr<VideoDecoder> Make(int width, int height) {
  return MakeVideoDecoder(codec, width, height);
}

}  // namespace

void InitVideoDecoding() {
  SetUpVideoDecoding();
  DecoderRegistry& registry = ProcessDecoderRegistry();
  registry.SetFactory(VideoCodec::kXvid, &Make<VideoCodec::kXvid>);
  registry.SetFactory(VideoCodec::kCodecLib, &Make<VideoCodec::kCodecLib>);
  registry.SetFactory(VideoCodec::kCompact, &Make<VideoCodec::kCompact>);
}

int CreateDecoder(int type, int width, int height) { return ProcessDecoderRegistry().Create(type, width, height); }

void DecodeWithDecoder(int slot, int length, const std::uint8_t* data, std::uint8_t* out) {
  // The result is discarded; the picture reaches the caller only through out.
  ProcessDecoderRegistry().Decode(slot, length, data, out);
}

void DestroyDecoder(int slot) { ProcessDecoderRegistry().Destroy(slot); }

void DestroyAllDecoders() {
  ProcessDecoderRegistry().DestroyAll();
  ReleaseCachedXvidHandles();  // the decoders kept for a reopen go at exit too
}

}  // namespace dvr
