// The viewer's decoder type 2: the recorder's compact stream (format tag 4321). The picture size
// comes from the stream header and stays for the decoder's life.
#pragma once

#include <cstdint>
#include <memory>

#include "decoding/compact/compact_decoder.h"
#include "decoding/video_decoder.h"

namespace dvr {

class CompactDecoder final : public VideoDecoder {
 public:
  CompactDecoder(int width, int height);
  ~CompactDecoder() override;
  // False when the size is not one the compact decoder takes or its memory is missing.
  bool Open() override;
  // Writes the picture of one record payload into `out`; the result of DecodeCompactFrame
  // (0, or -1 when part of the picture repeats the last one because a code was not valid).
  int Decode(const std::uint8_t* data, std::uint8_t* out, int length) override;

 private:
  CompactDecoderState state_{};
};

std::unique_ptr<VideoDecoder> MakeCompactDecoder(int width, int height);

}  // namespace dvr
