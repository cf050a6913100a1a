#include "decoding/mp4codeclib_decoder.h"

#include <algorithm>
#include <cstring>

#include "decoding/dsp/dsp_table.h"
#include "decoding/mp4codec/codec_library.h"
#include "decoding/mp4codec/mpeg4_decoder.h"
#include "decoding/mp4codec/mpeg4_picture.h"
#include "decoding/volheader/inband_vol_size.h"
#include "decoding/volheader/picture_size.h"
#include "decoding/volheader/start_codes.h"

namespace dvr {
namespace {

// The coding type of the first VOP in `record` (0 I, 1 P, 2 B, 3 S), or -1 when it has none.
int FirstVopType(std::span<const std::uint8_t> record) {
  for (std::size_t at = NextStartCode(record, 0); at + 4 < record.size(); at = NextStartCode(record, at + 3))
    if (record[at + 3] == 0xB6) return record[at + 4] >> 6;
  return -1;
}

// The feature a stream-header code of the library refuses in `record`; kNone for codes that refuse
// nothing of the stream (damage, a P-picture before the first key picture).
Refusal RefusalOfHeaderCode(int code, std::span<const std::uint8_t> record) {
  switch (code) {
    case kMpeg4QuarterPel: return Refusal::kQuarterPel;
    case kMpeg4MpegQuantisation:
    case kMpeg4IntraMatrix:
    case kMpeg4InterMatrix: return Refusal::kMpegQuantisation;
    case kMpeg4DataPartitioned: return Refusal::kDataPartitioning;
    case kMpeg4StaticSprite:
    case kMpeg4SpriteVop: return Refusal::kSprite;
    case kMpeg4NoSize:
    case kMpeg4PictureTooLarge:
    case kMpeg4OddSize: return Refusal::kPictureSize;
    case kMpeg4HeadersOnly: {
      // The library's one code for several layer tools: interlace is told by the layer itself.
      const auto layer = FirstInbandLayer(record);
      return layer && layer->interlaced ? Refusal::kInterlace : Refusal::kStreamTool;
    }
    case kMpeg4NotVideo:
    case kMpeg4FineGranularity:
    case kMpeg4NotRectangular:
    case kMpeg4NoTimeResolution:
    case kMpeg4NoFixedIncrement:
    case kMpeg4BitsPerPixel:
    case kMpeg4ComplexityEstimation:
    case kMpeg4NewPrediction:
    case kMpeg4ReducedResolution: return Refusal::kStreamTool;
    default: return Refusal::kNone;
  }
}

}  // namespace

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
    if (result < 0) {
      r.refused = Refused(result, record);
      return r;
    }
    // The library shows the last picture again for a B-picture, which it does not decode.
    if (result == 0 && FirstVopType({data, static_cast<std::size_t>(length)}) == 2) r.refused = Refusal::kBPictures;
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
        written.refused = r.refused;  // a B-picture shows the one before and is still refused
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
    // Stream headers only, a layer accepted: go on after them (a stuck library that consumed nothing
    // ends the loop).
    layerRefusal_ = Refusal::kNone;
    r.status = context_.lastCodingType;
    if (used <= 0 || used > length) return r;
    data += used;
    length -= used;
    if (context_.lastCodingType >= 0) return r;
  }
  return r;
}

Refusal Mp4CodecLibDecoder::Refused(int code, std::span<const std::uint8_t> record) {
  if (code != kMpeg4NoPictureSize) {
    const Refusal why = RefusalOfHeaderCode(code, record);
    if (why != Refusal::kNone && code != kMpeg4SpriteVop) layerRefusal_ = why;
    return why;
  }
  // A picture without a layer to decode it with: one of a refused layer is refused for what its
  // layer was; a key picture with no layer header before it tells of a stream without one (a
  // P-picture may just be one before the stream's next headers, as when a stream is joined).
  if (layerRefusal_ != Refusal::kNone) return layerRefusal_;
  return FirstVopType(record) == 0 ? Refusal::kNoStreamHeader : Refusal::kNone;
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
