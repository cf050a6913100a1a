#include "player/player_h264_decoder.h"

namespace dvr {

PlayerH264Decoder::PlayerH264Decoder(int width, int height) : width_(width), height_(height) {}

int PlayerH264Decoder::Init() {
  decoder_ = std::make_unique<H264Decoder>(width_, height_);
  if (decoder_->Init() != 1) {
    decoder_.reset();
    return -1;
  }
  return 1;
}

int PlayerH264Decoder::Decode(const std::uint8_t* data, std::uint8_t* out, int length, int* type) {
  if (type) *type = 0;
  if (!decoder_) return 0;
  decoder_->Decode(data, out, length);
  return decoder_->HasPicture() ? 1 : 0;
}

bool PlayerH264Decoder::Drain(std::uint8_t* out) { return decoder_ && decoder_->Drain(out); }

void PlayerH264Decoder::Restart() {
  if (decoder_) Init();
}

int PlayerH264Decoder::Close() {
  decoder_.reset();
  return 0;
}

std::string PlayerH264Decoder::Failure() const { return "the H.264 decoder does not open"; }

}  // namespace dvr
