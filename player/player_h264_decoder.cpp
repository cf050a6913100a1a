/*
 * Puts an H264Decoder behind the player's decoder interface. Init builds it for the opened size,
 * and Decode feeds each payload with no output buffer, then writes the latest picture when it
 * converts and has an acceptable size. Written pictures pass the decoder's own picture size to
 * SetPictureSize, so the shown size follows the stream.
 */
#include "player/player_h264_decoder.h"

#include "decoding/volheader/picture_size.h"

namespace dvr {

PlayerH264Decoder::PlayerH264Decoder(int width, int height) : width_(width), height_(height) {}

int PlayerH264Decoder::Init() {
  shown_ = false;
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
  decoder_->Decode(data, nullptr, length);
  if (Writable()) {
    shown_ = true;
    if (out) WritePicture(out);
  }
  // Stays 1 once any picture has come out since Init, even for payloads that give none.
  return shown_ ? 1 : 0;
}

bool PlayerH264Decoder::Writable() const {
  return decoder_ && decoder_->HasWritablePicture() &&
         IsAcceptablePictureSize(decoder_->PictureWidth(), decoder_->PictureHeight());
}

bool PlayerH264Decoder::WritePicture(std::uint8_t* out) {
  if (!Writable() || !decoder_->WritePicture(out)) return false;
  SetPictureSize(decoder_->PictureWidth(), decoder_->PictureHeight());
  return true;
}

bool PlayerH264Decoder::Drain(std::uint8_t* out) {
  // The next held-back picture becomes the latest, written at its own size.
  return decoder_ && decoder_->Drain(nullptr) && WritePicture(out);
}

void PlayerH264Decoder::Restart() {
  if (decoder_) Init();
}

int PlayerH264Decoder::Close() {
  decoder_.reset();
  return 0;
}

std::string PlayerH264Decoder::Failure() const { return "the H.264 decoder does not open"; }

}  // namespace dvr
