// The viewer's decoder type 1: MPEG-4 Part 2 through the in-house codec library. The library takes
// the picture size from the stream's own layer header; this wrapper only makes sure a picture is
// written into the caller's frame at the frame's size.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "decoding/mp4codec/codec_types.h"
#include "decoding/video_decoder.h"

namespace dvr {

class Mp4CodecLibDecoder final : public VideoDecoder {
 public:
  Mp4CodecLibDecoder(int width, int height);
  ~Mp4CodecLibDecoder() override;

  // Installs the library's DSP routines, lists its codecs and opens the decoder (codec id 2) for
  // layers of at most 1920 x 1080; false when the library has no such decoder or it does not open.
  bool Open() override;

  // Decodes until a picture is written or the payload is used up. Returns 0 when a picture was
  // written, the library's negative code on an error, or the last coding type when the payload
  // held stream headers only (-1). A stream whose layer header gives another size than this
  // decoder's is decoded into a side buffer and copied where both sizes overlap; before any layer
  // header, or for a size that is not acceptable, nothing is written.
  int Decode(const std::uint8_t* data, std::uint8_t* out, int length) override;

 private:
  int width_;
  int height_;
  bool opened_ = false;
  CodecContext context_{};
  CodecPicture picture_{};
  std::vector<std::uint8_t> sideFrame_;
};

std::unique_ptr<VideoDecoder> MakeMp4CodecLibDecoder(int width, int height);

}  // namespace dvr
