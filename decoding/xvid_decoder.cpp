#include "decoding/xvid_decoder.h"

#include <xvid.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "decoding/volheader/inband_vol_size.h"
#include "decoding/volheader/picture_size.h"
#include "decoding/volheader/synthetic_vol_header.h"

namespace dvr {
namespace {

// xvidcore's bit reader loads whole 32-bit words and may look a few bytes past the payload.
constexpr std::size_t kReadAhead = 64;

void InitXvidOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    xvid_gbl_init_t init{};
    init.version = XVID_VERSION;
    init.cpu_flags = 0;  // xvidcore picks the processor's routines itself
    xvid_global(nullptr, XVID_GBL_INIT, &init, nullptr);
  });
}

// xvidcore writes whole macroblocks: its YUY2 conversion runs over 16 columns at a time and at
// least 2 rows (4 in an interlaced picture), whatever the picture's own size.
constexpr int PadToMacroblocks(int n) { return (n + 15) & ~15; }

// Copies the top-left part both pictures share from `src` (row stride `srcStride` bytes) into `dst`
// (a Yuy2Frame of dstWidth x dstHeight).
void CopyOverlap(std::uint8_t* dst, int dstWidth, int dstHeight, const std::uint8_t* src, std::size_t srcStride,
                 int srcWidth, int srcHeight) {
  const int rows = std::min(dstHeight, srcHeight);
  const std::size_t bytes = 2 * static_cast<std::size_t>(std::min(dstWidth, srcWidth));
  for (int r = 0; r < rows; ++r) {
    std::memcpy(dst + 2 * static_cast<std::size_t>(dstWidth) * r, src + srcStride * r, bytes);
  }
}

}  // namespace

XvidDecoder::XvidDecoder(int width, int height) : width_(width), height_(height) {}

XvidDecoder::~XvidDecoder() {
  if (handle_) xvid_decore(handle_, XVID_DEC_DESTROY, nullptr, nullptr);
}

bool XvidDecoder::Open() {
  if (handle_) return true;
  const auto header = MakeSyntheticVolHeader(width_, height_);
  if (!header) return false;
  InitXvidOnce();
  xvid_dec_create_t create{};
  create.version = XVID_VERSION;
  create.width = 0;  // the VOL header sets the size
  create.height = 0;
  if (xvid_decore(nullptr, XVID_DEC_CREATE, &create, nullptr) < 0 || !create.handle) return false;
  handle_ = create.handle;
  // Priming reads the layer header and writes no picture; no output buffer is offered at all.
  Decode(header->data(), nullptr, static_cast<int>(header->size()));
  return true;
}

int XvidDecoder::DecodeStep(const std::uint8_t* data, int length, std::uint8_t* out, int* type) {
  xvid_dec_frame_t frame{};
  frame.version = XVID_VERSION;
  // Low delay: the synthetic header declares no VOL control parameters, and xvidcore would then
  // assume B-pictures may follow and hold every picture back by one record. Recorder streams have
  // no B-pictures; each record's picture is shown with that record.
  frame.general = XVID_LOWDELAY;
  frame.bitstream = const_cast<std::uint8_t*>(data);
  frame.length = length;
  frame.brightness = 0;

  // Where a picture may go: straight into the caller's frame when the stream has our size and that
  // size is whole macroblocks; otherwise into a buffer of the stream's size padded to macroblocks,
  // whose picture rows are then copied out; nowhere when the size is unknown or refused.
  const bool servable = IsAcceptablePictureSize(streamWidth_, streamHeight_);
  const bool direct = out && servable && streamWidth_ == width_ && streamHeight_ == height_ &&
                      width_ == PadToMacroblocks(width_) && height_ == PadToMacroblocks(height_);
  const std::size_t paddedStride = 2 * static_cast<std::size_t>(PadToMacroblocks(streamWidth_));
  if (direct) {
    frame.output.csp = XVID_CSP_YUY2;
    frame.output.plane[0] = out;
    frame.output.stride[0] = 2 * width_;
  } else if (out && servable) {
    picture_.resize(paddedStride * PadToMacroblocks(streamHeight_));
    frame.output.csp = XVID_CSP_YUY2;
    frame.output.plane[0] = picture_.data();
    frame.output.stride[0] = static_cast<int>(paddedStride);
  } else {
    frame.output.csp = XVID_CSP_NULL;
  }

  xvid_dec_stats_t stats{};
  stats.version = XVID_VERSION;
  const int used = xvid_decore(handle_, XVID_DEC_DECODE, &frame, &stats);
  *type = stats.type;
  if (used == XVID_ERR_MEMORY) {
    // xvidcore releases its decoder when it cannot allocate the images of a new size: the handle
    // is not used again, not even to destroy it, and later payloads decode nothing.
    handle_ = nullptr;
    return used;
  }
  // A drain reads no bytes and may still give a picture.
  const bool drained = length < 0 && used == 0;
  if (used <= 0 && !drained) return used;
  if (stats.type == XVID_TYPE_VOL) {
    streamWidth_ = stats.data.vol.width;
    streamHeight_ = stats.data.vol.height;
    // A layer header of a size no buffer is made for is refused, and so are its pictures.
    if (!IsAcceptablePictureSize(streamWidth_, streamHeight_)) return XVID_ERR_FORMAT;
  } else if (stats.type > 0 && !servable) {
    return XVID_ERR_FORMAT;
  } else if (stats.type > 0 && out && !direct) {
    CopyOverlap(out, width_, height_, picture_.data(), paddedStride, streamWidth_, streamHeight_);
  }
  return drained ? 0 : std::min(used, length);
}

bool XvidDecoder::Drain(std::uint8_t* out) {
  // Pictures of a refused layer are not shown, the held one neither.
  if (!handle_ || layerRefused_) return false;
  int type = 0;
  return DecodeStep(nullptr, -1, out, &type) == 0 && type > 0;
}

int XvidDecoder::Decode(const std::uint8_t* data, std::uint8_t* out, int length) {
  if (!handle_ || !data || length <= 0) return 0;
  // xvidcore allocates its pictures for a layer header's size before it reports the size: a payload
  // whose layer declares a refused size (or none) does not reach it, nor do the pictures of that
  // layer, until a layer of an acceptable size comes.
  switch (ScanInbandLayers({data, static_cast<std::size_t>(length)})) {
    case InbandLayers::kRefused:
      layerRefused_ = true;
      return XVID_ERR_FORMAT;
    case InbandLayers::kAcceptable:
      layerRefused_ = false;
      break;
    case InbandLayers::kNone:
      if (layerRefused_) return XVID_ERR_FORMAT;
      break;
  }
  padded_.assign(data, data + length);
  padded_.resize(static_cast<std::size_t>(length) + kReadAhead, 0);
  const std::uint8_t* at = padded_.data();
  int left = length;
  int last = 0;
  // A payload may hold a VOL header and a picture, or two pictures: all of it is decoded. A step that
  // consumes nothing (or fails) ends the loop; a single trailing byte is stuffing.
  while (left > 1 || (left == length && left > 0)) {
    int type = 0;
    const int used = DecodeStep(at, left, out, &type);
    if (used <= 0) return last > 0 ? last : used;
    if (type > 0 || last <= 0) last = type;
    at += used;
    left -= used;
  }
  return last;
}

std::unique_ptr<VideoDecoder> MakeXvidDecoder(int width, int height) {
  return std::make_unique<XvidDecoder>(width, height);
}

}  // namespace dvr
