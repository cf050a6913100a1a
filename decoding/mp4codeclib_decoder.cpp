#include "decoding/mp4codeclib_decoder.h"

#include <algorithm>
#include <cstring>

#include "decoding/dsp/dsp_table.h"
#include "decoding/mp4codec/codec_library.h"
#include "decoding/volheader/picture_size.h"

namespace dvr {

Mp4CodecLibDecoder::Mp4CodecLibDecoder(int width, int height) : width_(width), height_(height) {}

Mp4CodecLibDecoder::~Mp4CodecLibDecoder() {
  if (opened_) CloseCodec(&context_);
}

bool Mp4CodecLibDecoder::Open() {
  if (opened_) return true;
  if (!IsAcceptablePictureSize(width_, height_)) return false;
  context_ = DecoderCodecContext();
  // The library allocates its pictures for the size a layer header in the stream declares: none
  // larger than a recorder sends is taken (a larger layer is refused before anything is allocated).
  context_.width = kMaxPictureWidth;
  context_.height = kMaxPictureHeight;
  picture_ = CodecPicture{};
  picture_.type = PictureType::Yuy2;
  InitDspTable(0);
  RegisterAllCodecs();
  opened_ = OpenCodec(&context_) == kCodecOk;
  return opened_;
}

int Mp4CodecLibDecoder::Decode(const std::uint8_t* data, std::uint8_t* out, int length) {
  if (!opened_ || !data || !out || length <= 0) return 0;
  int last = -1;
  while (length > 0) {
    // Where the picture may go, from the size the stream's last layer header set.
    const int streamWidth = context_.width;
    const int streamHeight = context_.height;
    const bool sameSize = streamWidth == width_ && streamHeight == height_;
    std::uint8_t* target = out;
    if (!sameSize && IsAcceptablePictureSize(streamWidth, streamHeight)) {
      sideFrame_.resize(2 * static_cast<std::size_t>(streamWidth) * streamHeight);
      target = sideFrame_.data();
    } else if (!sameSize) {
      target = nullptr;  // no layer header yet, or one with a refused size
    }
    picture_ = CodecPicture{};
    picture_.type = target ? PictureType::Yuy2 : PictureType::NoConversion;
    picture_.planes[0] = target;
    picture_.strides[0] = 2 * streamWidth;

    int used = 0;
    const int result = DecodeVideo(&context_, &picture_, &used, data, length);
    if (result < 0) return result;
    if (result == 0) {
      if (target && target != out) {
        const int rows = std::min(height_, streamHeight);
        const std::size_t bytes = 2 * static_cast<std::size_t>(std::min(width_, streamWidth));
        for (int r = 0; r < rows; ++r) {
          std::memcpy(out + 2 * static_cast<std::size_t>(width_) * r,
                      sideFrame_.data() + 2 * static_cast<std::size_t>(streamWidth) * r, bytes);
        }
      }
      return 0;
    }
    // Stream headers only: go on after them (a stuck library that consumed nothing ends the loop).
    if (used <= 0 || used > length) return context_.lastCodingType;
    data += used;
    length -= used;
    last = context_.lastCodingType;
    if (last >= 0) return last;
  }
  return last;
}

std::unique_ptr<VideoDecoder> MakeMp4CodecLibDecoder(int width, int height) {
  return std::make_unique<Mp4CodecLibDecoder>(width, height);
}

}  // namespace dvr
