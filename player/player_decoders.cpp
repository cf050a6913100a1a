// The decoder a recording's choice asks for.
#include <cstring>
#include <memory>
#include <vector>

#include "decoding/decoder_registry.h"
#include "player/player_codec_state.h"
#include "player/player_decoder.h"
#include "player/player_h264_decoder.h"
#include "player/player_xvid_decoder.h"

namespace dvr {
namespace {

// Recordings of the compact stream format: the decoding layer's compact decoder, taken from the
// process's decoder registry once the build has one.
class PlayerCompactDecoder final : public PlayerDecoder {
 public:
  PlayerCompactDecoder(int width, int height) : width_(width), height_(height) {}
  ~PlayerCompactDecoder() override { Close(); }

  int Init() override {
    InitVideoDecoding();
    slot_ = CreateDecoder(kDecoderCompact, width_, height_);
    return slot_ >= 0 ? 0 : -1;
  }
  int Decode(const std::uint8_t* data, std::uint8_t* out, int length, int* type) override {
    if (type) *type = 0;
    if (slot_ < 0) return 0;
    // 0: the payload decoded whole (the decoder writes a picture for every payload). It is
    // decoded into the decoder's own picture, which WritePicture copies out.
    picture_.resize(static_cast<std::size_t>(Yuy2FrameBytes(width_, height_)));
    if (length > 0 && ProcessDecoderRegistry().Decode(slot_, length, data, picture_.data()) == 0) {
      shown_ = true;
      if (out) WritePicture(out);
    }
    return shown_ ? 1 : 0;
  }
  bool WritePicture(std::uint8_t* out) override {
    if (!shown_ || !out) return false;
    std::memcpy(out, picture_.data(), picture_.size());
    SetPictureSize(width_, height_);
    return true;
  }
  void Restart() override { shown_ = false; }
  int Close() override {
    if (slot_ >= 0) DestroyDecoder(slot_);
    slot_ = -1;
    return 0;
  }
  std::string Failure() const override {
    return "the compact-stream decoder this recording needs is missing from this build";
  }

 private:
  int width_;
  int height_;
  int slot_ = -1;
  bool shown_ = false;
  std::vector<std::uint8_t> picture_;  // the latest picture, YUY2
};

}  // namespace

std::unique_ptr<PlayerDecoder> MakePlayerDecoder(FileDecoder choice, int width, int height) {
  switch (choice) {
    case FileDecoder::H264: return std::make_unique<PlayerH264Decoder>(width, height);
    case FileDecoder::Xvid: return std::make_unique<PlayerXvidDecoder>(width, height);
    case FileDecoder::CodecLib: return std::make_unique<PlayerCodecLibDecoder>(width, height);
    case FileDecoder::Compact: return std::make_unique<PlayerCompactDecoder>(width, height);
  }
  return std::make_unique<PlayerCodecLibDecoder>(width, height);
}

}  // namespace dvr
