// The one wrapper over the in-house MPEG-4 codec library (every format tag but 1234 and 4321). The
// library takes the picture size from the stream's own layer header. Two ways out: the library
// writes YUY2 straight into the caller's frame at the opened size (the viewer), or it hands out its
// planes, which are converted at the stream's size now or later (Rewindor, DecoderOptions::ownSize).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "decoding/mp4codec/codec_types.h"
#include "decoding/video_decoder.h"

namespace dvr {

class Mp4CodecLibDecoder final : public VideoDecoder {
 public:
  Mp4CodecLibDecoder(int width, int height, bool ownSize = false);
  ~Mp4CodecLibDecoder() override;

  // Opens the library's decoder (codec id 2) for layers of at most 1920 x 1080; false when the
  // library has no such decoder or it does not open. The library's DSP routines and codec list are
  // set up once per process (SetUpVideoDecoding), not here.
  bool Open() override;

  // Decodes until a picture is written or the payload is used up. `status` is 0 when a picture
  // came out, the library's negative code on an error, or the last coding type when the payload
  // held stream headers only (-1). At the opened size a stream whose layer header gives another
  // size is decoded into a side buffer and copied where both sizes overlap; before any layer
  // header, or for a size that is not acceptable, nothing is written.
  // `refused` names what the library refused: a layer's tool (and the pictures of that layer after
  // it), a sprite picture, a key picture before any layer header, and a B-picture (for which the
  // last picture is written again, as the library puts it out).
  DecodeResult Decode(std::span<const std::uint8_t> record, std::uint8_t* out) override;
  // At the stream's size only: the latest picture, from the library's planes.
  DecodeResult WritePicture(std::uint8_t* out) override;
  void Reset() override { held_ = false; }
  std::string Failure() const override;

 private:
  int width_;
  int height_;
  bool ownSize_;
  bool opened_ = false;
  int openResult_ = 0;
  CodecContext context_{};
  CodecPicture picture_{};
  // ownSize: the library's planes of the latest picture and its size (they stay until the next
  // DecodeVideo).
  bool held_ = false;
  CodecPicture heldPicture_{};
  int heldWidth_ = 0;
  int heldHeight_ = 0;
  std::vector<std::uint8_t> sideFrame_;
  // What the last refused layer was refused for, until a layer is accepted.
  Refusal layerRefusal_ = Refusal::kNone;

  Refusal Refused(int code, std::span<const std::uint8_t> record);
};

}  // namespace dvr
