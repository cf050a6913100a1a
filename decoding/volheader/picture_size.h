// Picture sizes arrive from outside (a recording's head, a recorder's stream head) and decide how
// large the frame buffers and decoder set-ups are. Every such size passes this one check before any
// buffer, decoder or stream header is built from it.
#pragma once

#include <cstdint>

namespace dvr {

// The largest picture any recorder sends: a 1920 x 1080 main stream.
inline constexpr int kMaxPictureWidth = 1920;
inline constexpr int kMaxPictureHeight = 1080;

// True for a size the decoders accept: both sides even, non-zero and within 1920 x 1080. Sizes
// come as a head stores them, unsigned; a negative int converts to a huge value and is refused.
constexpr bool IsAcceptablePictureSize(std::uint32_t width, std::uint32_t height) {
  return width > 0 && height > 0 && width % 2 == 0 && height % 2 == 0 && width <= kMaxPictureWidth &&
         height <= kMaxPictureHeight;
}

// Bytes of a Yuy2Frame of an acceptable size (2 bytes per pixel); 0 for any other size.
constexpr long Yuy2FrameBytes(std::uint32_t width, std::uint32_t height) {
  return IsAcceptablePictureSize(width, height) ? 2L * width * height : 0;
}

}  // namespace dvr
