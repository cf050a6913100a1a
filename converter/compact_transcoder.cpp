#include "converter/compact_transcoder.h"

#include <algorithm>

#include "decoding/dsp/dsp_table.h"
#include "decoding/mp4codec/codec_library.h"
#include "decoding/mp4codec/mpeg4_encoder.h"
#include "decoding/volheader/picture_size.h"

namespace dvr::converter {
namespace {

// A picture's coding starts at the VOP start code; the headers before it describe the stream.
constexpr std::uint8_t kVopStartCode[] = {0x00, 0x00, 0x01, 0xB6};

}  // namespace

CompactTranscoder::~CompactTranscoder() {
  CloseEncoder();
  if (decoder_open_) FreeCompactDecoder(&decoder_);
}

int CompactTranscoder::OpenEncoder() {
  encoder_ = Mpeg4EncoderContext(width_, height_, kQuantiser);
  RegisterAllCodecs();
  const int opened = OpenCodec(&encoder_);
  encoder_open_ = opened >= 0;
  return opened;
}

void CompactTranscoder::CloseEncoder() {
  if (encoder_open_) CloseCodec(&encoder_);
  encoder_open_ = false;
}

std::string CompactTranscoder::Open(int width, int height) {
  const std::string size = std::to_string(width) + " x " + std::to_string(height);
  // Sizes the encoder takes, and the ones the players show: the same check as for every picture.
  if (!IsAcceptablePictureSize(width, height))
    return "compact-coded pictures of " + size + " cannot be coded as MPEG-4";
  width_ = width;
  height_ = height;
  // The codec library's routines first: the compact decoder takes the table published last.
  InitDspTable(0);
  BuildCompactVlcTables();
  InitCompactDspTable(0);
  decoder_.width = std::uint16_t(width);
  decoder_.height = std::uint16_t(height);
  if (InitCompactDecoder(&decoder_) != 0) return "the compact decoder cannot take pictures of " + size;
  decoder_open_ = true;
  picture_.assign(std::size_t(Yuy2FrameBytes(width, height)), 0);
  // An intra picture at the finest quantisers is at most a few bytes a pixel.
  coded_.resize(std::size_t(width) * std::size_t(height) * 4 + 4096);

  // The encoder writes its stream headers in front of every intra picture: those of a first
  // (black) picture are the track's codec data. The encoder then starts afresh for the recording.
  if (const int opened = OpenEncoder(); opened < 0)
    return "the MPEG-4 encoder does not open for " + size + " (" + std::to_string(opened) + ")";
  std::vector<std::uint8_t> black(picture_.size());
  for (std::size_t i = 0; i < black.size(); i += 2) black[i] = 16, black[i + 1] = 128;
  bool key = false;
  const int bytes = Encode(black.data(), true, key);
  CloseEncoder();
  if (bytes <= 0) return reason_;
  const auto begin = coded_.begin();
  const auto vop = std::search(begin, begin + bytes, std::begin(kVopStartCode), std::end(kVopStartCode));
  if (vop == begin || vop == begin + bytes) return "the MPEG-4 encoder wrote no stream headers";
  stream_headers_.assign(begin, vop);
  if (const int opened = OpenEncoder(); opened < 0)
    return "the MPEG-4 encoder does not open for " + size + " (" + std::to_string(opened) + ")";
  return "";
}

int CompactTranscoder::Encode(const std::uint8_t* yuy2, bool key, bool& coded_key) {
  CodecPicture input{};
  input.planes[0] = const_cast<std::uint8_t*>(yuy2);  // read only
  input.strides[0] = width_ * 2;
  input.strides[3] = key ? kMpeg4ForceIntra : 0;
  input.type = PictureType::Yuy2;
  const int bytes = encoder_.codec->encode(&encoder_, coded_.data(), int(coded_.size()), &input);
  if (bytes <= 0) {
    reason_ = "the MPEG-4 encoder did not code a picture (" + std::to_string(bytes) + ")";
    return bytes;
  }
  coded_key = input.strides[3] == 0;
  return bytes;
}

std::span<const std::uint8_t> CompactTranscoder::Transcode(std::span<const std::uint8_t> payload, bool key,
                                                           bool& coded_key) {
  reason_.clear();
  if (!decoder_open_ || !encoder_open_) {
    reason_ = "the compact transcoder is not open";
    return {};
  }
  // A picture with an invalid code still decodes whole (its rest repeats the last picture), as the
  // players show it.
  if (DecodeCompactFrame(&decoder_, payload.data(), std::int32_t(payload.size()), picture_.data()) == -2) {
    reason_ = "the compact decoder is not equipped";
    return {};
  }
  const int bytes = Encode(picture_.data(), key, coded_key);
  if (bytes <= 0) return {};
  return {coded_.data(), std::size_t(bytes)};
}

}  // namespace dvr::converter
