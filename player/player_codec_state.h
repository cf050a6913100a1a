// The player's decoding of recordings of the older layouts (any tag but 1234) through the in-house
// MPEG-4 codec library: one context and one output picture per opening (PlayerCodecState), set up
// by SetupMp4CodecContext, opened with the library's OpenCodec and fed record by record through
// DecodeVideo. The library takes the picture size from the stream's own layer header.
#pragma once

#include <cstdint>

#include "decoding/mp4codec/codec_types.h"
#include "player/player_decoder.h"

namespace dvr {

struct PlayerCodecState {
  CodecContext context{};
  CodecPicture picture{};
};

// Bit rate 0x200, frame rate 25, media type 0, codec id 2 (the decoder), the identity picture
// adjustment (brightness 0, contrast 128, hue 0, saturation 64), everything else zero; the
// picture asks for packed YUY2.
void SetupMp4CodecContext(PlayerCodecState& state);

class PlayerCodecLibDecoder final : public PlayerDecoder {
 public:
  PlayerCodecLibDecoder(int width, int height);
  ~PlayerCodecLibDecoder() override;

  // Installs the library's DSP routines, lists its codecs and opens codec id 2; -1 when the
  // library has no such decoder or it does not open.
  int Init() override;
  // Decodes until a picture is written or the payload is used up (stream headers first). The
  // picture is written at the size of the stream's layer header; before any layer header nothing
  // is written.
  int Decode(const std::uint8_t* data, std::uint8_t* out, int length, int* type) override;
  bool WritePicture(std::uint8_t* out) override;
  void Restart() override { shown_ = held_ = false; }
  int Close() override;
  std::string Failure() const override;

 private:
  int width_;
  int height_;
  bool open_ = false;
  bool shown_ = false;
  bool held_ = false;  // state_.picture holds the library's planes of the latest picture
  int heldWidth_ = 0;
  int heldHeight_ = 0;
  int openResult_ = 0;
  PlayerCodecState state_;
};

}  // namespace dvr
