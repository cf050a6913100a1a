/*
 * Puts the compact decoding routines behind VideoDecoder. Open must follow the constructor to
 * initialise state_ and size picture_. Decode decodes each record into picture_, and WritePicture
 * copies it out.
 */
#include "decoding/compact_video_decoder.h"

#include <cstring>

namespace dvr {

CompactDecoder::CompactDecoder(int width, int height) {
  // A size that does not fit 16 bits becomes 0, which Open refuses.
  const bool fits = width > 0 && width <= 0xFFFF && height > 0 && height <= 0xFFFF;
  state_.width = fits ? static_cast<std::uint16_t>(width) : 0;
  state_.height = fits ? static_cast<std::uint16_t>(height) : 0;
}

CompactDecoder::~CompactDecoder() { FreeCompactDecoder(&state_); }

bool CompactDecoder::Open() {
  SetUpVideoDecoding();
  if (InitCompactDecoder(&state_) != 0) return false;
  // Two bytes per pixel, so 352x288 gives 202752 bytes. Until this runs picture_ stays empty and
  // Decode returns nothing.
  picture_.assign(2 * static_cast<std::size_t>(state_.width) * state_.height, 0);
  return true;
}

DecodeResult CompactDecoder::Decode(std::span<const std::uint8_t> record, std::uint8_t* out) {
  DecodeResult r;
  if (record.empty() || picture_.empty()) return r;
  // The first header bit is the picture type: 1 predicted.
  if (awaitingIntra_ && (record[0] & 0x80)) return r;
  r.status = DecodeCompactFrame(&state_, record.data(), static_cast<int>(record.size()), picture_.data());
  if (r.status != 0) return r;
  shown_ = true;
  awaitingIntra_ = false;
  // A null out reports the picture without copying it; WritePicture can copy it later.
  if (!out) {
    r.picture = true;
    r.width = state_.width;
    r.height = state_.height;
    return r;
  }
  return WritePicture(out);
}

DecodeResult CompactDecoder::WritePicture(std::uint8_t* out) {
  DecodeResult r;
  if (!shown_ || !out) return r;
  std::memcpy(out, picture_.data(), picture_.size());
  r.picture = true;
  r.width = state_.width;
  r.height = state_.height;
  return r;
}

}  // namespace dvr
