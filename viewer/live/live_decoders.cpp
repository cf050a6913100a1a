#include "viewer/live/live_decoders.h"

#include "decoding/decoder_registry.h"
#include "decoding/h264_decoder.h"
#include "decoding/probe/main_stream_format.h"

namespace dvr {

bool IsUsablePictureSize(uint32_t width, uint32_t height) {
  return width > 0 && height > 0 && width % 2 == 0 && height % 2 == 0 && width <= 1920 && height <= 1080;
}

LiveDecoderChoice ChooseLiveDecoders(const DvrFileHeader& head) {
  const int w = int(head.width), h = int(head.height);
  LiveDecoderChoice c;
  if (head.tag == FORMAT_TAG_V2) {
    c.two_stream = true;
    const MainStreamFormat main = TwoStreamMainFormat(head);
    c.h264_mode = main.h264;
    const LiveCodec codec = main.h264 ? LiveCodec::kH264 : LiveCodec::kXvid;
    c.sub = {codec, w, h};
    c.main = LiveDecoderPlan{codec, main.width, main.height};
  } else if (head.tag == FORMAT_TAG_COMPACT) {
    c.sub = {LiveCodec::kCompact, w, h};
  } else {
    c.sub = {LiveCodec::kCodecLib, w, h};
  }
  return c;
}

namespace {

class H264LiveDecoder final : public LiveVideoDecoder {
 public:
  H264LiveDecoder(int width, int height) : decoder_(width, height) {}
  bool Open() { return decoder_.Init() == 1; }
  bool Decode(std::span<const uint8_t> payload, uint8_t* yuy2) override {
    decoder_.Decode(payload.data(), yuy2, int(payload.size()));
    return decoder_.HasPicture();
  }
  bool Drain(uint8_t* yuy2) override { return decoder_.Drain(yuy2); }

 private:
  H264Decoder decoder_;
};

// A registry slot, destroyed with the object. It tells a picture only when the payload gave one
// (a stream's first records before its first decodable picture give none), so the pane shows
// no blank frame with a time before the first picture.
class RegistryLiveDecoder final : public LiveVideoDecoder {
 public:
  RegistryLiveDecoder(int slot, int type) : slot_(slot), type_(type) {}
  ~RegistryLiveDecoder() override { DestroyDecoder(slot_); }
  bool Decode(std::span<const uint8_t> payload, uint8_t* yuy2) override {
    if (payload.empty()) return false;
    const int result = ProcessDecoderRegistry().Decode(slot_, int(payload.size()), payload.data(), yuy2);
    return DecodeResultIsPicture(type_, result);
  }
  bool Drain(uint8_t* yuy2) override { return ProcessDecoderRegistry().Drain(slot_, yuy2); }

 private:
  int slot_;
  int type_;
};

}  // namespace

LiveDecoderFactory ViewerLiveDecoders() {
  return [](const LiveDecoderPlan& plan) -> std::unique_ptr<LiveVideoDecoder> {
    if (plan.codec == LiveCodec::kH264) {
      auto d = std::make_unique<H264LiveDecoder>(plan.width, plan.height);
      if (!d->Open()) return nullptr;
      return d;
    }
    const int type = plan.codec == LiveCodec::kXvid       ? kDecoderXvid
                     : plan.codec == LiveCodec::kCodecLib ? kDecoderMp4CodecLib
                                                          : kDecoderCompact;
    const int slot = CreateDecoder(type, plan.width, plan.height);
    if (slot < 0) return nullptr;
    return std::make_unique<RegistryLiveDecoder>(slot, type);
  };
}

LiveCodec LiveCodecOf(FileDecoder d) {
  switch (d) {
    case FileDecoder::H264: return LiveCodec::kH264;
    case FileDecoder::Xvid: return LiveCodec::kXvid;
    case FileDecoder::Compact: return LiveCodec::kCompact;
    case FileDecoder::CodecLib: break;
  }
  return LiveCodec::kCodecLib;
}

}  // namespace dvr
