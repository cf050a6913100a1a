// Portable line transfers, frame-averaging filter and motion mask of the codec library.
#include <algorithm>

#include "decoding/dsp/dsp_variants.h"

namespace dvr::dsp::portable {
namespace {

// The frame routines work in whole groups: the count is raised to a multiple of `group`.
int RoundUp(int count, int group) { return count <= 0 ? 0 : (count + group - 1) / group * group; }

// Negative inputs become 255, not 0: -1 reads as 65535 and is then capped at 255.
std::uint8_t MinUnsigned255(std::int16_t v) {
  return static_cast<std::uint8_t>(std::min<unsigned>(static_cast<std::uint16_t>(v), 255u));
}

// Integer division truncates, so a sum of 14 gives 2.
std::uint8_t Mean5(std::uint16_t sum) { return static_cast<std::uint8_t>(sum / 5); }

}  // namespace

void Copy16To8ClampedLinear(std::uint8_t* dst, const std::int16_t* src, int count) {
  // Unlike the unsigned copies, this clamps as a signed value: -5 gives 0 and 300 gives 255.
  for (int i = 0; i < count; ++i) dst[i] = static_cast<std::uint8_t>(std::clamp<int>(src[i], 0, 255));
}

// Copies one 8x8 block; dstStride counts bytes and srcStride counts 16-bit elements.
void Copy16To8Unsigned(std::uint8_t* dst, const std::int16_t* src, int dstStride, int srcStride) {
  for (int r = 0; r < 8; ++r, dst += dstStride, src += srcStride)
    for (int c = 0; c < 8; ++c) dst[c] = MinUnsigned255(src[c]);
}

void Widen8To16Linear(std::int16_t* dst, const std::uint8_t* src, int count) {
  for (int i = 0; i < count; ++i) dst[i] = src[i];
}

void Copy16To8UnsignedLinear(std::uint8_t* dst, const std::int16_t* src, int count) {
  for (int i = 0; i < count; ++i) dst[i] = MinUnsigned255(src[i]);
}

void FrameSumAdd(std::uint16_t* sums, const std::uint8_t* newest, int count) {
  // The buffers must hold the rounded-up count, so a count of 13 touches 16 entries. The sums wrap
  // at 16 bits.
  for (int i = 0, n = RoundUp(count, 8); i < n; ++i) sums[i] = static_cast<std::uint16_t>(sums[i] + newest[i]);
}

void FrameSumSubtract(std::uint16_t* sums, const std::uint8_t* oldest, int count) {
  for (int i = 0, n = RoundUp(count, 8); i < n; ++i) sums[i] = static_cast<std::uint16_t>(sums[i] - oldest[i]);
}

// Adding the newest frame and removing the oldest in one pass keeps sums a running total over a
// fixed window of frames.
void FrameSumSlide(std::uint16_t* sums, const std::uint8_t* newest, const std::uint8_t* oldest, int count) {
  for (int i = 0, n = RoundUp(count, 8); i < n; ++i)
    sums[i] = static_cast<std::uint16_t>(sums[i] + newest[i] - oldest[i]);
}

void FrameMean4(std::uint8_t* out, const std::uint16_t* sums, int count) {
  // Shifting by 2 divides by 4 and truncates, so a sum of 101 gives 25.
  for (int i = 0, n = RoundUp(count, 8); i < n; ++i) out[i] = static_cast<std::uint8_t>(sums[i] >> 2);
}

void FrameMean5(std::uint8_t* out, const std::uint16_t* sums, int count) {
  for (int i = 0, n = RoundUp(count, 8); i < n; ++i) out[i] = Mean5(sums[i]);
}

void FrameSlideMean5(std::uint8_t* out, std::uint16_t* sums, const std::uint8_t* newest, const std::uint8_t* oldest,
                     int count) {
  // Here the count is rounded up to a multiple of 2, not of 8.
  for (int i = 0, n = RoundUp(count, 2); i < n; ++i) {
    sums[i] = static_cast<std::uint16_t>(sums[i] + newest[i] - oldest[i]);
    out[i] = Mean5(sums[i]);
  }
}

void MotionMask(std::uint8_t* mask, const std::uint8_t* a, const std::uint8_t* b, int width, int rows,
                int threshold) {
  // Walks from the last sample back. With threshold 10 and a = 100, b = 85 gives 0xFF, b = 111
  // gives 1 and b = 110 gives 0.
  for (int i = width * rows - 1; i >= 0; --i) {
    const int d = b[i] - a[i];
    mask[i] = d < -threshold ? 0xFF : d > threshold ? 1 : 0;
  }
}

}  // namespace dvr::dsp::portable
