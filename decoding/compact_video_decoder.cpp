#include "decoding/compact_video_decoder.h"

#include <new>

namespace dvr {

CompactDecoder::CompactDecoder(int width, int height) {
  // A size that does not fit 16 bits becomes 0, which Open refuses.
  const bool fits = width > 0 && width <= 0xFFFF && height > 0 && height <= 0xFFFF;
  state_.width = fits ? static_cast<std::uint16_t>(width) : 0;
  state_.height = fits ? static_cast<std::uint16_t>(height) : 0;
}

CompactDecoder::~CompactDecoder() { FreeCompactDecoder(&state_); }

bool CompactDecoder::Open() { return InitCompactDecoder(&state_) == 0; }

int CompactDecoder::Decode(const std::uint8_t* data, std::uint8_t* out, int length) {
  return DecodeCompactFrame(&state_, data, length, out);
}

std::unique_ptr<VideoDecoder> MakeCompactDecoder(int width, int height) {
  return std::unique_ptr<VideoDecoder>(new (std::nothrow) CompactDecoder(width, height));
}

}  // namespace dvr
