#include "player/player_xvid_decoder.h"

#include <xvid.h>

#include <algorithm>
#include <cstdio>

#include "decoding/volheader/inband_vol_size.h"
#include "decoding/volheader/picture_size.h"
#include "decoding/volheader/synthetic_vol_header.h"
#include "player/xvid_output_stage.h"

namespace dvr {
namespace {

// xvidcore's bit reader loads whole words and may look a few bytes past the payload.
constexpr std::size_t kReadAhead = 64;

}  // namespace

PlayerXvidDecoder::PlayerXvidDecoder(int width, int height) : width_(width), height_(height) {}

PlayerXvidDecoder::~PlayerXvidDecoder() { Close(); }

int PlayerXvidDecoder::Init() {
  if (handle_) return 0;
  const auto header = MakeSyntheticVolHeader(width_, height_);
  if (header) {
    InitPlayerXvidCore();
    xvid_dec_create_t create{};
    create.version = XVID_VERSION;
    create.width = 0;  // the VOL header sets the size
    create.height = 0;
    if (xvid_decore(nullptr, XVID_DEC_CREATE, &create, nullptr) >= 0) handle_ = create.handle;
  }
  if (!handle_) {
    std::fputs("xvid_failed failed\n", stdout);
    std::fflush(stdout);
    return -1;
  }
  int type = 0;
  Decode(header->data(), nullptr, static_cast<int>(header->size()), &type);  // a header writes no picture
  return 0;
}

int PlayerXvidDecoder::Close() {
  int result = 0;
  if (handle_) result = xvid_decore(handle_, XVID_DEC_DESTROY, nullptr, nullptr);
  handle_ = nullptr;
  return result;
}

void PlayerXvidDecoder::PreparePlanes() {
  // Room for whole macroblocks: xvidcore writes its planes in 16 x 16 units.
  const int w = (streamWidth_ + 15) & ~15;
  const int h = (streamHeight_ + 15) & ~15;
  yStride_ = w;
  uvStride_ = w / 2;
  luma_.assign(static_cast<std::size_t>(w) * h, 0);
  chromaU_.assign(static_cast<std::size_t>(w / 2) * (h / 2), 128);
  chromaV_.assign(static_cast<std::size_t>(w / 2) * (h / 2), 128);
}

int PlayerXvidDecoder::DecodeStep(const std::uint8_t* data, int length, std::uint8_t* out, int* type) {
  const bool sizeKnown = IsAcceptablePictureSize(streamWidth_, streamHeight_);
  xvid_dec_frame_t frame{};
  frame.version = XVID_VERSION;
  // Low delay: the synthetic header declares no VOL control parameters, and xvidcore would then
  // hold every picture back by one call.
  frame.general = XVID_LOWDELAY;
  frame.bitstream = const_cast<std::uint8_t*>(data);
  frame.length = length;
  frame.brightness = kPlayerLumaOffset;  // xvidcore's own adjustment stays off: the stage applies ours
  if (sizeKnown) {
    // The decoded picture as planar 4:2:0. Debian's xvidcore hands out no pointers for its
    // internal planes (XVID_CSP_INTERNAL), so it copies them into ours; the stage reads them, now
    // or when the picture is written later.
    frame.output.csp = XVID_CSP_PLANAR;
    frame.output.plane[0] = luma_.data();
    frame.output.plane[1] = chromaU_.data();
    frame.output.plane[2] = chromaV_.data();
    frame.output.stride[0] = yStride_;
    frame.output.stride[1] = uvStride_;
    frame.output.stride[2] = uvStride_;
  } else {
    frame.output.csp = XVID_CSP_NULL;
  }
  xvid_dec_stats_t stats{};
  stats.version = XVID_VERSION;
  const int used = xvid_decore(handle_, XVID_DEC_DECODE, &frame, &stats);
  *type = stats.type;
  // A drain reads no bytes and may still give a picture.
  const bool drained = length < 0 && used == 0;
  if (used <= 0 && !drained) return used;
  if (stats.type == XVID_TYPE_VOL) {
    if (stats.data.vol.width != streamWidth_ || stats.data.vol.height != streamHeight_) {
      streamWidth_ = stats.data.vol.width;
      streamHeight_ = stats.data.vol.height;
      held_ = false;  // the planes are for the new size
      if (IsAcceptablePictureSize(streamWidth_, streamHeight_)) PreparePlanes();
    }
  } else if (stats.type > 0 && sizeKnown) {
    held_ = true;
    shown_ = true;
    if (out) WritePicture(out);
  }
  return drained ? 0 : std::min(used, length);
}

bool PlayerXvidDecoder::Drain(std::uint8_t* out) {
  if (!handle_ || !out || !IsAcceptablePictureSize(streamWidth_, streamHeight_)) return false;
  int type = 0;
  DecodeStep(nullptr, -1, out, &type);
  return type > 0;
}

bool PlayerXvidDecoder::WritePicture(std::uint8_t* out) {
  if (!held_ || !out) return false;
  const XvidPlanes planes{luma_.data(), chromaU_.data(), chromaV_.data(), yStride_, uvStride_};
  FinishPlayerXvidPicture(planes, streamWidth_, streamHeight_, out, 2 * streamWidth_);
  SetPictureSize(streamWidth_, streamHeight_);
  return true;
}

void PlayerXvidDecoder::Restart() {
  if (handle_) {
    int type = 0;
    DecodeStep(nullptr, -1, nullptr, &type);
  }
  // Whatever the flush brought out belongs to the old place: nothing is held or shown.
  shown_ = held_ = false;
}

int PlayerXvidDecoder::Decode(const std::uint8_t* data, std::uint8_t* out, int length, int* type) {
  if (type) *type = 0;
  if (!handle_ || !data || length <= 0) return shown_ ? 1 : 0;
  // A payload whose own layer header is refused (a size no decoder takes, or data partitioning,
  // which xvidcore does not decode) does not reach xvidcore, nor do the pictures of that layer,
  // until a layer that is accepted comes.
  switch (ScanInbandLayers({data, static_cast<std::size_t>(length)})) {
    case InbandLayers::kRefused:
      layerRefused_ = true;
      return shown_ ? 1 : 0;
    case InbandLayers::kAcceptable:
      layerRefused_ = false;
      break;
    case InbandLayers::kNone:
      if (layerRefused_) return shown_ ? 1 : 0;
      break;
  }
  padded_.assign(data, data + length);
  padded_.resize(static_cast<std::size_t>(length) + kReadAhead, 0);
  const std::uint8_t* at = padded_.data();
  int left = length;
  int last = 0;
  // All of the payload is decoded: a picture left undecoded would be missing from the references
  // of the pictures after it. A step that uses nothing (or fails) ends the loop; one trailing byte
  // is stuffing.
  while (left > 1 || (left == length && left > 0)) {
    int stepType = 0;
    const int used = DecodeStep(at, left, out, &stepType);
    if (used <= 0) break;
    if (stepType > 0 || last <= 0) last = stepType;
    at += used;
    left -= used;
  }
  if (type) *type = last;
  return shown_ ? 1 : 0;
}

}  // namespace dvr
