#include "decoding/xvid_decoder.h"

#include <xvid.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "decoding/volheader/inband_vol_size.h"
#include "decoding/volheader/picture_size.h"
#include "decoding/volheader/synthetic_vol_header.h"
#include "decoding/xvid_handle_cache.h"
#include "decoding/xvid_output_stage.h"

namespace dvr {
namespace {

// xvidcore's bit reader loads whole 32-bit words and may look a few bytes past the payload.
constexpr std::size_t kReadAhead = 64;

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

// What a payload tells of packed B-pictures.
struct PackedSigns {
  bool userData = false;
  bool said = false;    // a "DivX" user data string (xvidcore reads it the same way)
  bool packed = false;  // ... and it says packed
  bool reference = false;     // a picture start of an I-, P- or S-picture (placeholders included)
  bool bBehindReference = false;  // a B-picture after a reference picture in the same payload
};

PackedSigns ScanPackedSigns(std::span<const std::uint8_t> payload) {
  PackedSigns signs;
  for (std::size_t i = 0; i + 4 < payload.size(); ++i) {
    if (payload[i] != 0 || payload[i + 1] != 0 || payload[i + 2] != 1) continue;
    const std::uint8_t code = payload[i + 3];
    if (code == 0xB6) {
      const int type = payload[i + 4] >> 6;  // 0 I, 1 P, 2 B, 3 S
      if (type == 2) signs.bBehindReference = signs.bBehindReference || signs.reference;
      else signs.reference = true;
    } else if (code == 0xB2) {
      signs.userData = true;
      // The string runs to its zero byte (the next start code begins with one), at most 255 bytes.
      char text[256] = {};
      for (std::size_t k = 0; k < 255 && i + 4 + k < payload.size() && payload[i + 4 + k] != 0; ++k)
        text[k] = static_cast<char>(payload[i + 4 + k]);
      int version = 0;
      int build = 0;
      char mark = 0;
      int n = std::sscanf(text, "DivX%dBuild%d%c", &version, &build, &mark);
      if (n < 2) n = std::sscanf(text, "DivX%db%d%c", &version, &build, &mark);
      if (n >= 2) {
        signs.said = true;
        signs.packed = n == 3 && mark == 'p';
      }
    }
  }
  return signs;
}

// The user data that puts xvidcore in packed mode, as packing encoders write it.
constexpr std::uint8_t kPackedUserData[] = {0x00, 0x00, 0x01, 0xB2, 'D', 'i', 'v', 'X', '5', '0', '3',
                                            'b', '1', '3', '9', '3', 'p', 0x00};

}  // namespace

XvidDecoder::XvidDecoder(int width, int height, bool outputStage)
    : width_(width), height_(height), stage_(outputStage) {}

XvidDecoder::~XvidDecoder() {
  if (!handle_) return;
  // xvidcore keeps some of what a stream's own headers set (packed mode, and more that changes how
  // it decodes) for every stream after it: a decoder that read headers other than the synthetic
  // one is not kept for the next open.
  if (!IsAcceptablePictureSize(streamWidth_, streamHeight_) || ownHeaders_) {
    xvid_decore(handle_, XVID_DEC_DESTROY, nullptr, nullptr);
    return;
  }
  // Kept for the next open at its size, holding no picture of this stream back.
  xvid_dec_frame_t flush{};
  flush.version = XVID_VERSION;
  flush.general = XVID_LOWDELAY;
  flush.length = -1;
  flush.output.csp = XVID_CSP_NULL;
  xvid_decore(handle_, XVID_DEC_DECODE, &flush, nullptr);
  KeepXvidHandle(handle_, streamWidth_, streamHeight_);
}

bool XvidDecoder::Open() {
  if (handle_) return true;
  const auto header = MakeSyntheticVolHeader(width_, height_);
  if (!header) return false;
  InitPlayerXvidCore();  // xvidcore's global set-up, once per process
  // A decoder closed at this size is primed again: its pictures are allocated already. Its
  // references still hold the old stream's pictures: the first payload says a new stream begins.
  handle_ = TakeCachedXvidHandle(width_, height_);
  if (handle_) {
    discontinuity_ = true;
    Decode(*header, nullptr);
    ownHeaders_ = false;  // the synthetic header is every stream's
    return true;
  }
  xvid_dec_create_t create{};
  create.version = XVID_VERSION;
  create.width = 0;  // the VOL header sets the size
  create.height = 0;
  bool created = xvid_decore(nullptr, XVID_DEC_CREATE, &create, nullptr) >= 0 && create.handle;
  if (!created) {
    // Memory is short: the kept decoders go first.
    ReleaseCachedXvidHandles();
    created = xvid_decore(nullptr, XVID_DEC_CREATE, &create, nullptr) >= 0 && create.handle;
  }
  if (!created) {
    if (stage_) {
      std::fputs("xvid_failed failed\n", stdout);
      std::fflush(stdout);
    }
    return false;
  }
  handle_ = create.handle;
  // Priming reads the layer header and writes no picture; no output buffer is offered at all.
  Decode(*header, nullptr);
  ownHeaders_ = false;  // the synthetic header is every stream's
  return true;
}

void XvidDecoder::PreparePlanes() {
  // Room for whole macroblocks: xvidcore writes its planes in 16 x 16 units.
  const int w = PadToMacroblocks(streamWidth_);
  const int h = PadToMacroblocks(streamHeight_);
  yStride_ = w;
  uvStride_ = w / 2;
  luma_.assign(static_cast<std::size_t>(w) * h, 0);
  chromaU_.assign(static_cast<std::size_t>(w / 2) * (h / 2), 128);
  chromaV_.assign(static_cast<std::size_t>(w / 2) * (h / 2), 128);
}

int XvidDecoder::DecodeStep(const std::uint8_t* data, int length, std::uint8_t* out, int* type, bool lowDelay) {
  pictureOut_ = false;
  xvid_dec_frame_t frame{};
  frame.version = XVID_VERSION;
  // Low delay: the synthetic header declares no VOL control parameters, and xvidcore would then
  // assume B-pictures may follow and hold every picture back by one record. Recorder streams have
  // no B-pictures; each record's picture is shown with that record.
  frame.general = (lowDelay ? XVID_LOWDELAY : 0) | (std::exchange(discontinuity_, false) ? XVID_DISCONTINUITY : 0);
  frame.bitstream = const_cast<std::uint8_t*>(data);
  frame.length = length;
  frame.brightness = 0;  // xvidcore's own adjustment stays off: the output stage applies ours

  // Where a picture may go. Output stage: the planes, at the stream's size. Otherwise straight into
  // the caller's frame when the stream has our size and that size is whole macroblocks; else into a
  // buffer of the stream's size padded to macroblocks, whose picture rows are then copied out.
  // Nowhere when the size is unknown or refused.
  const bool servable = IsAcceptablePictureSize(streamWidth_, streamHeight_);
  const bool direct = !stage_ && out && servable && streamWidth_ == width_ && streamHeight_ == height_ &&
                      width_ == PadToMacroblocks(width_) && height_ == PadToMacroblocks(height_);
  const std::size_t paddedStride = 2 * static_cast<std::size_t>(PadToMacroblocks(streamWidth_));
  if (stage_ && servable) {
    // Debian's xvidcore hands out no pointers for its internal planes (XVID_CSP_INTERNAL), so it
    // copies them into ours; the stage reads them, now or when the picture is written later.
    frame.output.csp = XVID_CSP_PLANAR;
    frame.output.plane[0] = luma_.data();
    frame.output.plane[1] = chromaU_.data();
    frame.output.plane[2] = chromaV_.data();
    frame.output.stride[0] = yStride_;
    frame.output.stride[1] = uvStride_;
    frame.output.stride[2] = uvStride_;
  } else if (direct) {
    frame.output.csp = XVID_CSP_YUY2;
    frame.output.plane[0] = out;
    frame.output.stride[0] = 2 * width_;
  } else if (!stage_ && out && servable) {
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
    // is not used again, not even to destroy it, and later payloads decode nothing. Memory is
    // short: the kept decoders are freed too.
    ReleaseCachedXvidHandles();
    handle_ = nullptr;
    held_ = false;
    return used;
  }
  // A drain reads no bytes and may still give a picture.
  const bool drained = length < 0 && used == 0;
  if (used <= 0 && !drained) return used;
  if (stats.type == XVID_TYPE_VOL) {
    if (stats.data.vol.width != streamWidth_ || stats.data.vol.height != streamHeight_) {
      streamWidth_ = stats.data.vol.width;
      streamHeight_ = stats.data.vol.height;
      held_ = false;  // the planes are for the new size
      if (stage_ && IsAcceptablePictureSize(streamWidth_, streamHeight_)) PreparePlanes();
    }
    // A layer header of a size no buffer is made for is refused, and so are its pictures.
    if (!IsAcceptablePictureSize(streamWidth_, streamHeight_)) return XVID_ERR_FORMAT;
  } else if (stats.type > 0 && !servable) {
    return XVID_ERR_FORMAT;
  } else if (stats.type > 0 && stage_) {
    held_ = true;
    pictureOut_ = true;
    if (out) WritePicture(out);
  } else if (stats.type > 0 && out) {
    if (!direct) CopyOverlap(out, width_, height_, picture_.data(), paddedStride, streamWidth_, streamHeight_);
    pictureOut_ = true;
  }
  return drained ? 0 : std::min(used, length);
}

DecodeResult XvidDecoder::Written(bool picture, int status) const {
  DecodeResult r;
  r.picture = picture;
  r.status = status;
  if (picture) {
    r.width = stage_ ? streamWidth_ : width_;
    r.height = stage_ ? streamHeight_ : height_;
  }
  return r;
}

DecodeResult XvidDecoder::Drain(std::uint8_t* out) {
  // Pictures of a refused layer are not shown, the held one neither.
  if (!handle_ || layerRefused_ || !IsAcceptablePictureSize(streamWidth_, streamHeight_)) return {};
  int type = 0;
  // In packed mode xvidcore shows a reference picture when its placeholder comes, and gives
  // nothing at the end of the stream in low delay: a stream that ends before the placeholder would
  // lose its last reference picture. Out of low delay the end gives it.
  if (packed_ && !std::exchange(referenceHeld_, false)) return {};
  // A drain that reads nothing and brings no picture out ends the stream's pictures.
  const int status = DecodeStep(nullptr, -1, out, &type, !packed_);
  return Written(status == 0 && type > 0 && pictureOut_, status);
}

void XvidDecoder::Reset() {
  if (handle_) {
    int type = 0;
    DecodeStep(nullptr, -1, nullptr, &type);
  }
  // Whatever the flush brought out belongs to the old place: nothing is held.
  held_ = false;
  referenceHeld_ = false;
  referencesSinceReset_ = 0;
}

DecodeResult XvidDecoder::WritePicture(std::uint8_t* out) {
  if (!stage_ || !held_ || !out) return {};
  const XvidPlanes planes{luma_.data(), chromaU_.data(), chromaV_.data(), yStride_, uvStride_};
  FinishPlayerXvidPicture(planes, streamWidth_, streamHeight_, out, 2 * streamWidth_);
  return Written(true, 0);
}

bool XvidDecoder::CopyDecodablePictures(std::span<const std::uint8_t> record) {
  // A B-picture is predicted from the two reference pictures around it. After a seek, or at the
  // start, the earlier one may be a picture the decoder never had (a group of pictures that refers
  // to the one before it): such a B-picture would show a mix of two places. B-pictures are left out
  // until two reference pictures were decoded since.
  bool kept = false;
  std::size_t from = 0;  // start of the part being copied
  std::size_t i = 0;
  const auto startCodeAt = [&](std::size_t k) {
    return k + 3 < record.size() && record[k] == 0 && record[k + 1] == 0 && record[k + 2] == 1;
  };
  while (i < record.size()) {
    if (!startCodeAt(i) || record[i + 3] != 0xB6 || i + 4 >= record.size()) {
      ++i;
      continue;
    }
    const bool bPicture = (record[i + 4] >> 6) == 2;
    if (!bPicture) {
      if (referencesSinceReset_ < 2) ++referencesSinceReset_;
      i += 4;
      continue;
    }
    if (referencesSinceReset_ >= 2) {
      i += 4;
      continue;
    }
    // Left out: the B-picture runs to the next start code.
    padded_.insert(padded_.end(), record.begin() + static_cast<std::ptrdiff_t>(from),
                   record.begin() + static_cast<std::ptrdiff_t>(i));
    kept = kept || i > from;
    std::size_t end = i + 4;
    while (end < record.size() && !startCodeAt(end)) ++end;
    i = from = end;
  }
  padded_.insert(padded_.end(), record.begin() + static_cast<std::ptrdiff_t>(from), record.end());
  return kept || record.size() > from;
}

DecodeResult XvidDecoder::Decode(std::span<const std::uint8_t> record, std::uint8_t* out) {
  if (!handle_ || record.empty()) return {};
  // xvidcore allocates its pictures for a layer header's size before it reports the size: a payload
  // whose layer declares a refused size (or none, or data partitioning, which xvidcore does not
  // decode) does not reach it, nor do the pictures of that layer, until an accepted layer comes.
  bool partitioned = false;
  switch (ScanInbandLayers(record, &partitioned)) {
    case InbandLayers::kRefused:
      layerRefused_ = true;
      refusedFor_ = partitioned ? Refusal::kDataPartitioning : Refusal::kPictureSize;
      [[fallthrough]];
    case InbandLayers::kNone:
      if (layerRefused_) {
        DecodeResult r;
        r.status = XVID_ERR_FORMAT;
        r.refused = refusedFor_;
        return r;
      }
      break;
    case InbandLayers::kAcceptable:
      layerRefused_ = false;
      refusedFor_ = Refusal::kNone;
      ownHeaders_ = true;
      break;
  }
  // Packed B-pictures (each behind the reference picture after it in one payload, a placeholder
  // payload where that reference picture is shown) come out one per payload in display order only
  // in xvidcore's packed mode. A stream that packs them without saying so (its headers were not
  // kept) is told so before the first packed payload.
  const PackedSigns signs = ScanPackedSigns(record);
  const bool tell = !packed_ && !signs.said && signs.bBehindReference;
  if (signs.said) packed_ = signs.packed;
  if (tell) packed_ = true;
  if (signs.userData || tell) ownHeaders_ = true;
  padded_.clear();
  if (tell) padded_.assign(std::begin(kPackedUserData), std::end(kPackedUserData));
  if (!CopyDecodablePictures(record)) return {};
  const int total = static_cast<int>(padded_.size());
  padded_.resize(padded_.size() + kReadAhead, 0);
  if (packed_ && signs.reference) referenceHeld_ = true;
  const std::uint8_t* at = padded_.data();
  int left = total;
  int last = 0;
  bool picture = false;
  // A payload may hold a VOL header and a picture, or two pictures: all of it is decoded (a picture
  // left undecoded would be missing from the references of the pictures after it). A step that
  // consumes nothing (or fails) ends the loop; a single trailing byte is stuffing.
  while (left > 1 || (left == total && left > 0)) {
    int type = 0;
    const int used = DecodeStep(at, left, out, &type);
    picture = picture || pictureOut_;
    if (pictureOut_ && type != XVID_TYPE_BVOP) referenceHeld_ = false;
    if (used <= 0) return Written(picture, last > 0 ? last : used);
    if (type > 0 || last <= 0) last = type;
    at += used;
    left -= used;
  }
  return Written(picture, last);
}

}  // namespace dvr
