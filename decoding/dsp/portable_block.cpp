// Portable block routines: copies, half-sample interpolation, sums of differences, residuals.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "decoding/dsp/dsp_variants.h"

namespace dvr::dsp::portable {
namespace {

using u8 = std::uint8_t;

// Sums the absolute differences over a size by size square, stepping cur and ref by their own
// strides. The largest 16x16 total is 256 * 255 = 65280, well inside the 32-bit sum.
std::uint32_t SadBlock(const u8* cur, const u8* ref, int curStride, int refStride, int size) {
  std::uint32_t sum = 0;
  for (int r = 0; r < size; ++r, cur += curStride, ref += refStride)
    for (int c = 0; c < size; ++c) sum += static_cast<std::uint32_t>(std::abs(cur[c] - ref[c]));
  return sum;
}

// Copies Size bytes of each row with memcpy, so a source row and its destination row must not
// overlap.
template <int Size>
void CopyBlock(u8* dst, const u8* src, int dstStride, int srcStride) {
  for (int r = 0; r < Size; ++r, dst += dstStride, src += srcStride) std::memcpy(dst, src, Size);
}

// Each output is the mean of a sample and its right neighbour, with halves rounded up: 3 and 4
// give (3 + 4 + 1) >> 1 = 4. Each source row is read for Size + 1 columns.
template <int Size>
void HalfpelH(u8* dst, const u8* src, int dstStride, int srcStride) {
  for (int r = 0; r < Size; ++r, dst += dstStride, src += srcStride)
    for (int c = 0; c < Size; ++c) dst[c] = static_cast<u8>((src[c] + src[c + 1] + 1) >> 1);
}

// The same mean taken with the sample one source row below, so Size + 1 source rows are read.
template <int Size>
void HalfpelV(u8* dst, const u8* src, int dstStride, int srcStride) {
  for (int r = 0; r < Size; ++r, dst += dstStride, src += srcStride)
    for (int c = 0; c < Size; ++c) dst[c] = static_cast<u8>((src[c] + src[c + srcStride] + 1) >> 1);
}

// Each output is the mean of a 2x2 square, with the +2 rounding to nearest and ties going up: 1,
// 2, 2, 2 give (7 + 2) >> 2 = 2. Reads Size + 1 rows of Size + 1 columns.
template <int Size>
void HalfpelHv(u8* dst, const u8* src, int dstStride, int srcStride) {
  for (int r = 0; r < Size; ++r, dst += dstStride, src += srcStride) {
    const u8* below = src + srcStride;
    for (int c = 0; c < Size; ++c)
      dst[c] = static_cast<u8>((src[c] + src[c + 1] + below[c] + below[c + 1] + 2) >> 2);
  }
}

// The block routines behind the 8x8 residual slots, for any block size.
void SubtractBlock(std::int16_t* diff, const u8* a, const u8* b, int aStride, int bStride, int width, int height) {
  // The difference rows are packed with a stride of width elements. Each difference lies between
  // -255 and 255.
  for (int r = 0; r < height; ++r, a += aStride, b += bStride, diff += width)
    for (int c = 0; c < width; ++c) diff[c] = static_cast<std::int16_t>(a[c] - b[c]);
}

void AddResidualBlock(u8* dst, const u8* pred, const std::int16_t* residual, int dstStride, int predStride,
                      int width, int height) {
  for (int r = 0; r < height; ++r, dst += dstStride, pred += predStride, residual += width) {
    for (int c = 0; c < width; ++c) {
      // The sum is a 16-bit value: bit 15 set reads as negative.
      auto sum = static_cast<std::int16_t>(static_cast<std::uint16_t>(pred[c] + residual[c]));
      dst[c] = static_cast<u8>(std::clamp<int>(sum, 0, 255));
    }
  }
}

}  // namespace

// The current block sits in a buffer whose row stride is fixed at 16 bytes. stride3 steps only the
// reference, and the last argument is ignored.
std::uint32_t CompactSad8x8(const u8* cur, const u8* ref, int stride3, int) {
  return SadBlock(cur, ref, 16, stride3, 8);
}
std::uint32_t CompactSad16x16(const u8* cur, const u8* ref, int stride3, int) {
  return SadBlock(cur, ref, 16, stride3, 16);
}
// Both blocks use caller-given strides: stride3 for cur and stride4 for ref.
std::uint32_t LibSad8x8(const u8* cur, const u8* ref, int stride3, int stride4) {
  return SadBlock(cur, ref, stride3, stride4, 8);
}
std::uint32_t LibSad16x16(const u8* cur, const u8* ref, int stride3, int stride4) {
  return SadBlock(cur, ref, stride3, stride4, 16);
}

std::uint32_t Dev16x16(const u8* src, int stride) {
  std::uint32_t sum = 0;
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 16; ++c) sum += src[r * stride + c];
  // sum >> 8 divides by the 256 samples and truncates the mean: a total of 25855 gives 100.
  const int mean = static_cast<int>(sum >> 8);
  // The result is the sum of absolute deviations from the truncated mean; a flat block of 100s
  // gives 0.
  std::uint32_t dev = 0;
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 16; ++c) dev += static_cast<std::uint32_t>(std::abs(src[r * stride + c] - mean));
  return dev;
}

std::uint32_t CopySad16x16(u8* dst, const u8* cur, const u8* ref, int stride) {
  // Packs cur into a contiguous buffer of 16-byte rows. The SAD that follows reads cur and ref
  // with the one shared stride.
  for (int r = 0; r < 16; ++r) std::memcpy(dst + r * 16, cur + r * stride, 16);
  return SadBlock(cur, ref, stride, stride, 16);
}

void AddResidual8x8(u8* dst, const u8* pred, const std::int16_t* residual, int dstStride, int predStride) {
  AddResidualBlock(dst, pred, residual, dstStride, predStride, 8, 8);
}

void SubtractBlock8x8(std::int16_t* diff, const u8* a, const u8* b, int aStride, int bStride) {
  SubtractBlock(diff, a, b, aStride, bStride, 8, 8);
}

// Widens each byte to int16_t. dstStride counts int16_t elements, not bytes.
void Copy8To16(std::int16_t* dst, const u8* src, int dstStride, int srcStride) {
  for (int r = 0; r < 8; ++r, dst += dstStride, src += srcStride)
    for (int c = 0; c < 8; ++c) dst[c] = src[c];
}

// Narrows with saturation: -5 becomes 0 and 300 becomes 255.
void Copy16To8Clamped(u8* dst, const std::int16_t* src, int dstStride, int srcStride) {
  for (int r = 0; r < 8; ++r, dst += dstStride, src += srcStride)
    for (int c = 0; c < 8; ++c) dst[c] = static_cast<u8>(std::clamp<int>(src[c], 0, 255));
}

void Copy8x8(u8* dst, const u8* src, int dstStride, int srcStride) { CopyBlock<8>(dst, src, dstStride, srcStride); }
void Copy16x16(u8* dst, const u8* src, int dstStride, int srcStride) {
  CopyBlock<16>(dst, src, dstStride, srcStride);
}
void HalfpelH16x16(u8* d, const u8* s, int ds, int ss) { HalfpelH<16>(d, s, ds, ss); }
void HalfpelV16x16(u8* d, const u8* s, int ds, int ss) { HalfpelV<16>(d, s, ds, ss); }
void HalfpelHv16x16(u8* d, const u8* s, int ds, int ss) { HalfpelHv<16>(d, s, ds, ss); }
void HalfpelH8x8(u8* d, const u8* s, int ds, int ss) { HalfpelH<8>(d, s, ds, ss); }
void HalfpelV8x8(u8* d, const u8* s, int ds, int ss) { HalfpelV<8>(d, s, ds, ss); }
void HalfpelHv8x8(u8* d, const u8* s, int ds, int ss) { HalfpelHv<8>(d, s, ds, ss); }

// Reads six consecutive blocks of 64 coefficients. Bit 5 - i is set when block i has a non-zero
// coefficient after index 0; the DC alone never sets a bit. For example, AC in block 0 only gives
// 0x20, and AC in block 5 only gives 1.
std::uint32_t CodedBlockPattern(const std::int16_t* blocks) {
  std::uint32_t pattern = 0;
  for (int i = 0; i < 6; ++i) {
    const std::int16_t* block = blocks + 64 * i;
    if (std::any_of(block + 1, block + 64, [](std::int16_t v) { return v != 0; })) pattern |= 1u << (5 - i);
  }
  return pattern;
}

// These routines use no MMX registers, so there is nothing to reset.
void ResetMmxState() {}

// memmove is used, so the source and destination ranges may overlap.
void CopyBytes(void* dst, const void* src, std::uint32_t count) { std::memmove(dst, src, count); }

}  // namespace dvr::dsp::portable
