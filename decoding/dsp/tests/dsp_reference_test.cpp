// Worked examples of the portable routines (and the variants named beside them): known inputs
// with the outputs the routines must give.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "decoding/dsp/dsp_table.h"
#include "decoding/dsp/dsp_variants.h"

namespace dvr {
namespace {

namespace p = dsp::portable;
namespace sse2_for_mmx = dsp::sse2_for_mmx;
namespace sse2 = dsp::sse2;
using Block = std::array<std::int16_t, 64>;

// The listed entries agree with 65536 / (2q) + 1 in integer division, with 0 at q = 0: q = 3 gives
// 10922 + 1 = 10923, and q = 31 gives 1057 + 1 = 1058. Multiplying by an entry and shifting right
// by 16 divides by 2q, as in (8 x 8193) >> 16 = 1 below.
TEST(DspReference, QuantMultiplierTable) {
  EXPECT_EQ(QuantMultiplier[0], 0u);
  EXPECT_EQ(QuantMultiplier[1], 32769u);
  EXPECT_EQ(QuantMultiplier[2], 16385u);
  EXPECT_EQ(QuantMultiplier[3], 10923u);
  EXPECT_EQ(QuantMultiplier[4], 8193u);
  EXPECT_EQ(QuantMultiplier[30], 1093u);
  EXPECT_EQ(QuantMultiplier[31], 1058u);
}

TEST(DspReference, HalfpelHvOfOneZeroZeroZeroIsZeroInEveryVariant) {
  // Only the first byte is 1; it is copied into a buffer with room for the 9 rows at stride 17
  // that an 8x8 block reads.
  const std::uint8_t src[2 * 17 + 1] = {1, 0};  // rows 17 apart: a = 1, b = c = d = 0
  for (CopyBlockFn fn : {p::HalfpelHv8x8, sse2_for_mmx::HalfpelHv8x8, dsp::sse2_for_mmxext::HalfpelHv8x8}) {
    // Only dst[0] starts at 99, so the check proves it was written.
    std::uint8_t dst[8 * 8] = {99};
    std::uint8_t buffer[17 * 9 + 1] = {};
    std::copy(std::begin(src), std::end(src), buffer);
    // Arguments: destination, source, destination stride 8, source stride 17.
    fn(dst, buffer, 8, 17);
    // The four neighbours sum to 1, which with each routine's rounding averages to 0.
    EXPECT_EQ(dst[0], 0);
  }
}

TEST(DspReference, HalfpelHv16x16OfOneZeroZeroZeroIsZeroInEveryVariant) {
  alignas(64) std::uint8_t src[33 * 18] = {1};  // rows 33 apart: a = 1, b = c = d = 0
  for (CopyBlockFn fn : {p::HalfpelHv16x16, sse2_for_mmx::HalfpelHv16x16, dsp::sse2_for_mmxext::HalfpelHv16x16, sse2::HalfpelHv16x16,
                         sse2::LibHalfpelHv16x16, dsp::sse3::HalfpelHv16x16}) {
    alignas(64) std::uint8_t dst[16 * 16];
    std::fill(std::begin(dst), std::end(dst), std::uint8_t{99});
    fn(dst, src, 16, 33);
    EXPECT_EQ(dst[0], 0);
    // With every other source byte zero, the last output pixel is 0 as well.
    EXPECT_EQ(dst[255], 0);
  }
}

// The unclamped cases follow q x (2|level| + 1), less 1 when q is even, with the sign of the
// level: q = 4, level 1 gives 4 x 3 - 1 = 11, and q = 5, level -2 gives 5 x 5 = 25, negated.
// Portable results are limited to -2048..2047, the DC included.
TEST(DspReference, DequantExamples) {
  struct Case {
    QuantFn fn;
    int q, index, level, expected;
  } cases[] = {
      {p::DequantH263Intra, 4, 5, 1, 11},     {p::DequantH263Intra, 4, 5, -1, -11},
      {p::DequantH263Intra, 4, 5, 300, 2047}, {p::DequantH263Intra, 4, 0, 300, 2047},
      {p::DequantH263Intra, 4, 5, -300, -2048},
      {p::DequantH263Inter, 5, 7, 1, 15},     {p::DequantH263Inter, 5, 7, -2, -25},
      {p::DequantH263Inter, 5, 0, 0, 0},
      // A reconstruction beyond 16 bits (62 x 1000 + 31) is limited, not wrapped to a negative.
      {p::DequantH263Inter, 31, 3, 1000, 2047}, {p::DequantH263Inter, 31, 3, -1000, -2048},
      {p::DequantH263Intra, 4, 0, 5000, 2047},
      // The SIMD intra routines keep DC x 8 unclamped.
      {sse2::DequantH263Intra, 4, 0, 300, 2400}, {sse2_for_mmx::DequantH263Intra, 4, 0, -300, -2400},
      {sse2::DequantH263Intra, 4, 5, 300, 2047},
  };
  for (const Case& c : cases) {
    alignas(64) Block levels{}, coeffs{};
    levels[c.index] = static_cast<std::int16_t>(c.level);
    // Each dequantiser returns 0 here.
    EXPECT_EQ(c.fn(coeffs.data(), levels.data(), c.q), 0);
    EXPECT_EQ(coeffs[c.index], c.expected) << "q " << c.q << " level " << c.level << " at " << c.index;
  }
}

TEST(DspReference, QuantExamples) {
  alignas(64) Block coeffs{}, levels{};
  coeffs[1] = 10;
  coeffs[2] = 9;
  // Inter quantisation gives (|c| - q/2) / (2q): (10 - 2) / 8 = 1 and (9 - 2) / 8 = 0, and the
  // return is 1.
  EXPECT_EQ(p::QuantH263Inter(levels.data(), coeffs.data(), 4), 1);
  EXPECT_EQ(levels[1], 1);
  EXPECT_EQ(levels[2], 0);

  coeffs = {};
  coeffs[0] = -9;
  coeffs[1] = 7;
  coeffs[2] = -8;
  // Intra quantisation returns 0; -9 and -8 both give -1, and 7 gives (7 x 8193) >> 16 = 57351 >>
  // 16 = 0.
  EXPECT_EQ(p::QuantH263Intra(levels.data(), coeffs.data(), 4), 0);
  EXPECT_EQ(levels[0], -1);
  EXPECT_EQ(levels[1], 0);
  EXPECT_EQ(levels[2], -1);  // (8 x 8193) >> 16 = 1

  coeffs = {};
  coeffs[0] = 5;
  coeffs[1] = 4;
  coeffs[2] = -9;
  // Quantises with q = 2 and writes the reconstruction back over the coefficients. 5 becomes level
  // 1 and reconstructs to 2 x 3 - 1 = 5; 4 becomes level 0 and reconstructs to 0; -9 becomes level
  // -2 and reconstructs to 2 x 5 - 1 = 9, negated. The return of 3 is |1| + |-2|.
  EXPECT_EQ(p::QuantDequantH263Inter(levels.data(), coeffs.data(), 2), 3);
  EXPECT_EQ(levels[0], 1);
  EXPECT_EQ(coeffs[0], 5);
  EXPECT_EQ(levels[1], 0);
  EXPECT_EQ(coeffs[1], 0);
  EXPECT_EQ(levels[2], -2);
  EXPECT_EQ(coeffs[2], -9);
}

// A block holding only a DC value transforms to a flat block of dc / 8 in each of these: 64 gives
// 8, 8 gives 1 and 0 gives 0.
TEST(DspReference, InverseTransformsOfDcBlocks) {
  struct Case {
    BlockTransformFn fn;
    int dc, sample;
  } cases[] = {
      {p::Idct8x8, 64, 8},   {sse2_for_mmx::Idct8x8, 64, 8},  {sse2::Idct8x8, 64, 8},
      {p::LibIdct8x8, 8, 1}, {p::LibIdct8x8, 0, 0}, {p::LibIdct8x8, 64, 8},
  };
  for (const Case& c : cases) {
    alignas(64) Block block{};
    block[0] = static_cast<std::int16_t>(c.dc);
    c.fn(block.data());
    for (std::int16_t s : block) ASSERT_EQ(s, c.sample) << "dc " << c.dc;
  }
}

TEST(DspReference, LibraryIdctUsesItsOwnCosineConstant) {
  // A lone coefficient at (0, 1): row j gets 0.5 x sqrt(0.125) x cos(0.3925 (j + 0.5)) x v.
  alignas(64) Block block{};
  block[1] = 1000;
  p::LibIdct8x8(block.data());
  for (int j = 0; j < 8; ++j) {
    const double w1 = 0.5 * std::cos(0.3925 * 1 * (j + 0.5));
    const double s = 0.0 + std::sqrt(0.125) * (0.0 + 1000 * w1);
    // floor(s + 0.5) rounds halves upward, the rounding the routine must match.
    EXPECT_EQ(block[j], static_cast<std::int16_t>(std::floor(s + 0.5))) << j;
  }
}

TEST(DspReference, ForwardThenInverseComesBack) {
  alignas(64) Block block{};
  // Values run from -100 to 99 in a spread pattern.
  for (int i = 0; i < 64; ++i) block[i] = static_cast<std::int16_t>((i * 37) % 200 - 100);
  const Block original = block;
  p::Fdct8x8(block.data());
  // The forward transform's DC is the block sum divided by 8, to within 1.
  EXPECT_NEAR(block[0], std::lround([&] {
                double sum = 0;
                for (auto v : original) sum += v;
                return sum / 8.0;
              }()),
              1);
  p::LibIdct8x8(block.data());
  // The library inverse undoes the forward transform to within 2 per sample.
  for (int i = 0; i < 64; ++i) EXPECT_NEAR(block[i], original[i], 2) << i;
}

TEST(DspReference, CodedBlockPattern) {
  // Each of the six blocks owns one bit, block 0 the highest: a nonzero AC in block 0 sets 0x20
  // and one in block 5 sets 0x01. A nonzero DC alone sets nothing, as the first check shows.
  for (CodedBlockPatternFn fn : {p::CodedBlockPattern, sse2::CodedBlockPattern}) {
    alignas(64) std::array<std::int16_t, 6 * 64> blocks{};
    for (int i = 0; i < 6; ++i) blocks[64 * i] = 100;
    EXPECT_EQ(fn(blocks.data()), 0u);
    blocks[63] = 1;
    EXPECT_EQ(fn(blocks.data()), 0x20u);
    blocks[5 * 64 + 1] = -1;
    EXPECT_EQ(fn(blocks.data()), 0x21u);
  }
}

TEST(DspReference, SadStrideConventions) {
  alignas(64) std::uint8_t cur[16 * 32] = {}, ref[16 * 32] = {};
  for (int i = 0; i < 16 * 32; ++i) ref[i] = static_cast<std::uint8_t>(i % 32 < 16 ? 1 : 3);
  // The portable library routine steps ref by 32 and sees only 1s; the SIMD routines step
  // both blocks by 16 and also meet the 3s.
  EXPECT_EQ(p::LibSad16x16(cur, ref, 16, 32), 256u);
  // Stepping ref by 16 through 32-byte rows of 16 ones then 16 threes meets whole rows of each: 8
  // x 16 x 1 + 8 x 16 x 3 = 128 + 384.
  EXPECT_EQ(sse2::LibSad16x16(cur, ref, 16, 32), 128u + 128u * 3u);
  EXPECT_EQ(sse2_for_mmx::LibSad16x16(cur, ref, 16, 32), 512u);
  // With equal strides the portable and SSE2 routines agree.
  EXPECT_EQ(p::LibSad16x16(cur, ref, 16, 16), sse2::LibSad16x16(cur, ref, 16, 16));
  // The compact routines: cur rows 16 apart, ref by the third argument.
  EXPECT_EQ(p::CompactSad16x16(cur, ref, 32, 0), 256u);
  EXPECT_EQ(sse2_for_mmx::CompactSad8x8(cur, ref, 32, 0), 64u);
}

TEST(DspReference, LibraryTransferAndFrameDifferences) {
  std::int16_t minusOne[64];
  std::fill(std::begin(minusOne), std::end(minusOne), std::int16_t{-1});
  std::uint8_t out[64];
  // The unsigned copy turns -1 into 255 while the clamping MMX copy gives 0; the linear pair
  // behaves the same way.
  p::Copy16To8Unsigned(out, minusOne, 8, 8);
  EXPECT_EQ(out[0], 255);
  sse2_for_mmx::Copy16To8Clamped(out, minusOne, 8, 8);
  EXPECT_EQ(out[0], 0);
  p::Copy16To8UnsignedLinear(out, minusOne, 16);
  EXPECT_EQ(out[15], 255);
  sse2_for_mmx::Copy16To8Linear(out, minusOne, 16);
  EXPECT_EQ(out[15], 0);

  alignas(64) std::uint16_t sums[16];
  alignas(64) std::uint8_t mean[16];
  std::fill(std::begin(sums), std::end(sums), std::uint16_t{64});
  // 64 / 5 truncates to 12 in the portable mean, while the SSE2 approximation gives 13.
  p::FrameMean5(mean, sums, 16);
  EXPECT_EQ(mean[0], 12);
  sse2::FrameMean5(mean, sums, 16);
  EXPECT_EQ(mean[0], 13);
  std::fill(std::begin(sums), std::end(sums), std::uint16_t{2000});
  // 2000 / 4 = 500 does not fit a byte: the portable mean keeps its low byte, 244, while the SSE2
  // one saturates to 255.
  p::FrameMean4(mean, sums, 16);
  EXPECT_EQ(mean[0], 500 & 0xFF);
  sse2::FrameMean4(mean, sums, 16);
  EXPECT_EQ(mean[0], 255);

  alignas(64) std::uint8_t a[32], b[32], mask[32];
  std::fill(std::begin(a), std::end(a), std::uint8_t{10});
  std::fill(std::begin(b), std::end(b), std::uint8_t{40});
  // |10 - 40| = 30 exceeds the threshold of 15; the portable mask marks it 1 and the SSE2 mask
  // 0xFF.
  p::MotionMask(mask, a, b, 32, 1, 15);
  EXPECT_EQ(mask[0], 1);
  sse2::MotionMask(mask, a, b, 32, 1, 15);
  EXPECT_EQ(mask[0], 0xFF);
}

TEST(DspReference, Yv12ToYuyvSharesChromaBetweenRowPairs) {
  // A 16x16 frame: 256 luma bytes followed by two 8x8 chroma planes of 64 bytes each.
  std::array<std::uint8_t, 16 * 16 * 3 / 2> src{};
  for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<std::uint8_t>(i * 7);
  for (PlanarToYuyvFn fn : {p::Yv12ToYuyv, sse2_for_mmx::Yv12ToYuyv}) {
    std::array<std::uint8_t, 16 * 32> dst{};
    fn(src.data(), dst.data(), 16, 16);
    // Output rows are 32 bytes, two per pixel. Byte 4x + 1 takes sample x of the first chroma
    // plane and byte 4x + 3 the same sample of the second. Rows 0 and 1 share chroma row 0, and
    // row 15 uses chroma row 7.
    for (int x = 0; x < 8; ++x) {
      EXPECT_EQ(dst[4 * x + 1], dst[32 + 4 * x + 1]);
      EXPECT_EQ(dst[4 * x + 1], src[256 + x]);
      EXPECT_EQ(dst[4 * x + 3], src[256 + 64 + x]);
      EXPECT_EQ(dst[15 * 32 + 4 * x + 1], src[256 + 7 * 8 + x]);
    }
    // Byte 30 of the last output row is the last pixel's luma.
    EXPECT_EQ(dst[15 * 32 + 30], src[255]);
  }
}

TEST(DspReference, CopyBytesWholeBlocksInTheSse2Routine) {
  std::array<std::uint8_t, 300> src{}, a{}, b{};
  for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<std::uint8_t>(i + 1);
  // The portable copy moves all 300 bytes; the SSE2 one moves only the 256 of its two whole
  // 128-byte blocks.
  p::CopyBytes(a.data(), src.data(), 300);
  sse2::CopyBytes(b.data(), src.data(), 300);
  EXPECT_EQ(a, src);
  EXPECT_EQ(b[255], src[255]);
  EXPECT_EQ(b[256], 0);  // the tail beyond whole 128-byte blocks is not copied
}

}  // namespace
}  // namespace dvr
