#include "decoding/mp4codeclib_decoder.h"

#include <algorithm>
#include <cstring>

#include "decoding/dsp/dsp_table.h"
#include "decoding/mp4codec/codec_library.h"
#include "decoding/mp4codec/mpeg4_picture.h"
#include "decoding/volheader/picture_size.h"

namespace dvr {

Mp4CodecLibDecoder::Mp4CodecLibDecoder(int width, int height, bool ownSize)
    : width_(width), height_(height), ownSize_(ownSize) {}

Mp4CodecLibDecoder::~Mp4CodecLibDecoder() {
  if (opened_) CloseCodec(&context_);
}

bool Mp4CodecLibDecoder::Open() {
  if (opened_) return true;
  if (!IsAcceptablePictureSize(width_, height_)) return false;
  SetUpVideoDecoding();
  context_ = DecoderCodecContext();
  // The library allocates its pictures for the size a layer header in the stream declares: none
  // larger than a recorder sends is taken (a larger layer is refused before anything is allocated).
  context_.width = kMaxPictureWidth;
  context_.height = kMaxPictureHeight;
  picture_ = CodecPicture{};
  picture_.type = PictureType::Yuy2;
  openResult_ = OpenCodec(&context_);
  opened_ = openResult_ == kCodecOk;
  return opened_;
}

std::string Mp4CodecLibDecoder::Failure() const {
  if (openResult_ == kCodecNotFound) return "the MPEG-4 decoder this recording needs is missing from this build";
  if (!IsAcceptablePictureSize(width_, height_)) return "the MPEG-4 decoder does not open";
  return "the MPEG-4 decoder does not open (" + std::to_string(openResult_) + ")";
}

DecodeResult Mp4CodecLibDecoder::Decode(std::span<const std::uint8_t> record, std::uint8_t* out) {
  DecodeResult r;
  if (!opened_ || record.empty() || (!out && !ownSize_)) return r;
  const std::uint8_t* data = record.data();
  int length = static_cast<int>(record.size());
  r.status = -1;
  while (length > 0) {
    // Where the picture may go, from the size the stream's last layer header set.
    const int streamWidth = context_.width;
    const int streamHeight = context_.height;
    std::uint8_t* target = nullptr;
    picture_ = CodecPicture{};
    if (ownSize_) {
      // The library hands out its own planes; they are converted at the stream's size.
      picture_.type = PictureType::NoConversion;
    } else {
      const bool sameSize = streamWidth == width_ && streamHeight == height_;
      if (sameSize) {
        target = out;
      } else if (IsAcceptablePictureSize(streamWidth, streamHeight)) {
        sideFrame_.resize(2 * static_cast<std::size_t>(streamWidth) * streamHeight);
        target = sideFrame_.data();
      }  // else no layer header yet, or one with a refused size: nowhere
      picture_.type = target ? PictureType::Yuy2 : PictureType::NoConversion;
      picture_.planes[0] = target;
      picture_.strides[0] = 2 * streamWidth;
    }

    int used = 0;
    const int result = DecodeVideo(&context_, &picture_, &used, data, length);
    r.status = result;
    if (result < 0) return r;
    if (result == 0) {
      if (ownSize_) {
        held_ = IsAcceptablePictureSize(context_.width, context_.height) && picture_.planes[0];
        if (!held_) return r;
        heldPicture_ = picture_;
        heldWidth_ = context_.width;
        heldHeight_ = context_.height;
        if (!out) {
          r.picture = true;
          r.width = heldWidth_;
          r.height = heldHeight_;
          return r;
        }
        DecodeResult written = WritePicture(out);
        written.status = 0;
        return written;
      }
      if (target && target != out) {
        const int rows = std::min(height_, streamHeight);
        const std::size_t bytes = 2 * static_cast<std::size_t>(std::min(width_, streamWidth));
        for (int row = 0; row < rows; ++row) {
          std::memcpy(out + 2 * static_cast<std::size_t>(width_) * row,
                      sideFrame_.data() + 2 * static_cast<std::size_t>(streamWidth) * row, bytes);
        }
      }
      r.picture = target != nullptr;
      if (r.picture) {
        r.width = width_;
        r.height = height_;
      }
      return r;
    }
    // Stream headers only: go on after them (a stuck library that consumed nothing ends the loop).
    r.status = context_.lastCodingType;
    if (used <= 0 || used > length) return r;
    data += used;
    length -= used;
    if (context_.lastCodingType >= 0) return r;
  }
  return r;
}

DecodeResult Mp4CodecLibDecoder::WritePicture(std::uint8_t* out) {
  DecodeResult r;
  if (!ownSize_ || !held_ || !out) return r;
  const OutputSource source{{heldPicture_.planes[0], heldPicture_.planes[1], heldPicture_.planes[2]},
                            heldPicture_.strides[0], heldPicture_.strides[1]};
  CodecPicture yuy2{};
  yuy2.type = PictureType::Yuy2;
  yuy2.planes[0] = out;
  yuy2.strides[0] = 2 * heldWidth_;
  if (ConvertOutputPicture(CurrentDspTable(), &yuy2, source, heldWidth_, heldHeight_, 0) != 0) return r;
  r.picture = true;
  r.width = heldWidth_;
  r.height = heldHeight_;
  return r;
}

}  // namespace dvr
