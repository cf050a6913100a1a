// The player's H.264 decoder: the decoding layer's H264Decoder (libavcodec, frame cutting across
// records, real line sizes) behind the player's decoder interface. Pictures are written at the
// size they come out with (their parameter sets say it), whatever size the decoder was opened for.
// A picture that does not decode is dropped with its line on stderr; nothing here ends the program.
#pragma once

#include <memory>

#include "decoding/h264_decoder.h"
#include "player/player_decoder.h"

namespace dvr {

class PlayerH264Decoder final : public PlayerDecoder {
 public:
  PlayerH264Decoder(int width, int height);

  int Init() override;
  int Decode(const std::uint8_t* data, std::uint8_t* out, int length, int* type) override;
  bool WritePicture(std::uint8_t* out) override;
  bool Drain(std::uint8_t* out) override;
  // A new libavcodec decoder: the frame cutter and the reference pictures of the old place go.
  void Restart() override;
  int Close() override;
  std::string Failure() const override;

 private:
  // The latest picture converts and has a size the player shows.
  bool Writable() const;

  int width_;
  int height_;
  std::unique_ptr<H264Decoder> decoder_;
  bool shown_ = false;  // a picture came out since the last Init
};

}  // namespace dvr
