// The compact-decoder adapter: the recorder's compact stream (format tag 4321) behind the one
// decoder interface. The picture size comes from the stream header and stays for the decoder's life.
#pragma once

#include <cstdint>
#include <vector>

#include "decoding/compact/compact_decoder.h"
#include "decoding/video_decoder.h"

namespace dvr {

class CompactDecoder final : public VideoDecoder {
 public:
  CompactDecoder(int width, int height);
  ~CompactDecoder() override;
  // False when the size is not one the compact decoder takes or its memory is missing.
  bool Open() override;
  // Decodes one record payload; `status` is DecodeCompactFrame's result (0, or -1 when part of the
  // picture repeats the last one because a code was not valid, which is not reported as a picture).
  DecodeResult Decode(std::span<const std::uint8_t> record, std::uint8_t* out) override;
  DecodeResult WritePicture(std::uint8_t* out) override;
  // A predicted picture after a seek would be built on the old place's picture: none is shown
  // until an intra picture of the new place decodes.
  void Reset() override {
    shown_ = false;
    awaitingIntra_ = true;
  }
  std::string Failure() const override {
    return "the compact-stream decoder this recording needs is missing from this build";
  }

 private:
  CompactDecoderState state_{};
  bool shown_ = false;
  bool awaitingIntra_ = false;
  // The decoder's own picture: a damaged record repeats parts of the last one from here.
  std::vector<std::uint8_t> picture_;
};

}  // namespace dvr
