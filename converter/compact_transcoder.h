// The pictures of a compact-coded recording (format tag 4321) as a standard MPEG-4 Part 2 stream.
// The compact stream is MPEG-4 coding without its headers and start codes, which no player reads;
// each picture is decoded with the compact decoder and coded again with the codec library's MPEG-4
// encoder, at a fine quantiser so that the picture a player shows stays close to the recorder's.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "decoding/compact/compact_decoder.h"
#include "decoding/mp4codec/codec_types.h"

namespace dvr::converter {

class CompactTranscoder {
 public:
  // The quantiser of the coded pictures; the compact stream's own are 4 to 10.
  static constexpr int kQuantiser = 2;

  CompactTranscoder() = default;
  ~CompactTranscoder();
  CompactTranscoder(const CompactTranscoder&) = delete;
  CompactTranscoder& operator=(const CompactTranscoder&) = delete;

  // Empty on success, else why the recording's pictures cannot be coded as MPEG-4.
  std::string Open(int width, int height);
  // The stream headers (visual object sequence to video object layer) of the coded pictures: the
  // track's codec data.
  const std::vector<std::uint8_t>& stream_headers() const { return stream_headers_; }

  // Decodes one compact picture and codes it; `key` asks for an intra picture, so that the track's
  // key pictures are where the recording's are. Empty on failure (reason() says why); `coded_key`
  // tells whether the coded picture stands alone.
  std::span<const std::uint8_t> Transcode(std::span<const std::uint8_t> payload, bool key, bool& coded_key);
  const std::string& reason() const { return reason_; }

 private:
  int OpenEncoder();
  void CloseEncoder();
  int Encode(const std::uint8_t* yuy2, bool key, bool& coded_key);

  int width_ = 0;
  int height_ = 0;
  CompactDecoderState decoder_{};
  bool decoder_open_ = false;
  CodecContext encoder_{};
  bool encoder_open_ = false;
  std::vector<std::uint8_t> picture_;  // the decoded YUY2 picture
  std::vector<std::uint8_t> coded_;    // the coded MPEG-4 picture
  std::vector<std::uint8_t> stream_headers_;
  std::string reason_;
};

}  // namespace dvr::converter
