// The encoder's SSE2 kernels give exactly what their portable twins give, over the whole range of
// values the encoder hands them (extremes included), and the portable quantiser keeps the H.263
// dead zone it is written for.
#include "decoding/mp4codec/mpeg4_encoder_kernels.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <random>
#include <vector>

#include "decoding/mp4codec/mpeg4_encoder_bits.h"
#include "decoding/mp4codec/mpeg4_tables.h"

namespace dvr {
namespace {

using Block = std::array<std::int16_t, 64>;

// Random blocks with the range's extremes mixed in, so that saturation and clamping are reached.
Block RandomBlock(std::mt19937& random, int low, int high, int zeroPercent) {
  // Each value: in zeroPercent of 100 draws it is 0, in the next 5 it is low, in the next 5 high,
  // and otherwise uniform in low..high. For example, zeroPercent 70 gives 70 % zeros, 5 % low, 5 %
  // high and 20 % uniform.
  std::uniform_int_distribution<int> value(low, high), percent(0, 99);
  Block b{};
  for (std::int16_t& v : b) {
    const int p = percent(random);
    v = static_cast<std::int16_t>(p < zeroPercent ? 0 : p < zeroPercent + 5 ? low : p < zeroPercent + 10 ? high
                                                                                                        : value(random));
  }
  return b;
}

std::vector<std::uint8_t> RandomBytes(std::mt19937& random, std::size_t n) {
  std::uniform_int_distribution<int> value(0, 255);
  std::vector<std::uint8_t> out(n);
  // Each comparison draws again. A first draw below 20 gives 0, otherwise a second below 20 gives
  // 255, otherwise a third draw is the byte: about 8 % zeros and 7 % 255s.
  for (std::uint8_t& v : out) v = static_cast<std::uint8_t>(value(random) < 20 ? 0 : value(random) < 20 ? 255 : value(random));
  return out;
}

TEST(Mpeg4EncoderKernels, QuantisersEqualTheirPortableTwinsAndTheH263Rules) {
  std::mt19937 random(11);
  // Every quantiser from 1 to 31.
  for (int q = 1; q <= 31; ++q)
    for (int round = 0; round < 200; ++round) {
      // Every third round is sparse, with 70 % zeros.
      const Block coeffs = RandomBlock(random, -2048, 2047, round % 3 == 0 ? 70 : 10);
      Block fast{}, portable{};
      // The return values must agree as well as the levels.
      EXPECT_EQ(QuantiseInter(fast.data(), coeffs.data(), q), QuantiseInterPortable(portable.data(), coeffs.data(), q));
      ASSERT_EQ(fast, portable) << "q " << q;
      for (int i = 0; i < 64; ++i) {  // the dead zone floor((|c| - q/2) / 2q), to the reciprocal's rounding
        // Worked example: q 4 and c 100 give (200 - 4) / 16 = 12, the floor of (100 - 2) / 8. The
        // kernel may give 12 or 13.
        const int exact = std::max(2 * std::abs(coeffs[i]) - q, 0) / (4 * q);
        const int level = portable[i];
        ASSERT_TRUE(std::abs(level) - exact == 0 || std::abs(level) - exact == 1) << "q " << q << " c " << coeffs[i];
        // A nonzero level keeps its coefficient's sign.
        ASSERT_TRUE(level == 0 || (level < 0) == (coeffs[i] < 0)) << "q " << q << " c " << coeffs[i];
      }

      // Levels up to what 2q|L| <= 65535 allows.
      const int most = 65535 / (2 * q);
      const Block levels = RandomBlock(random, -most, most, 50);
      Block dequantised{}, dequantisedPortable{};
      DequantiseInter(dequantised.data(), levels.data(), q);
      DequantiseInterPortable(dequantisedPortable.data(), levels.data(), q);
      ASSERT_EQ(dequantised, dequantisedPortable) << "q " << q;
    }
}

TEST(Mpeg4EncoderKernels, PixelRoutinesEqualTheirPortableTwins) {
  std::mt19937 random(5);
  constexpr int kStride = 40;
  for (int round = 0; round < 300; ++round) {
    const std::vector<std::uint8_t> a = RandomBytes(random, kStride * 17), b = RandomBytes(random, kStride * 17);
    // The source starts 0 to 6 bytes and the prediction 3 bytes into their vectors, so rows sit at
    // varying offsets.
    const int offset = round % 7;  // unaligned rows
    const std::uint8_t* src = a.data() + offset;
    const std::uint8_t* pred = b.data() + 3;

    Block diff{}, diffPortable{};
    // A null prediction is tried as well, and the two kernels must treat it the same.
    for (const std::uint8_t* p : {pred, static_cast<const std::uint8_t*>(nullptr)}) {
      SubtractBlock(diff.data(), src, kStride, p, kStride);
      SubtractBlockPortable(diffPortable.data(), src, kStride, p, kStride);
      ASSERT_EQ(diff, diffPortable);
    }

    const Block residual = RandomBlock(random, -2048, 2047, 30);
    std::vector<std::uint8_t> out(kStride * 8), outPortable(kStride * 8);
    // Both outputs start as equal zeroed vectors, so comparing whole vectors also catches a stray
    // write by either one.
    AddResidual(out.data() + offset, kStride, pred, kStride, residual.data());
    AddResidualPortable(outPortable.data() + offset, kStride, pred, kStride, residual.data());
    ASSERT_EQ(out, outPortable);

    EXPECT_EQ(Sad16(src, kStride, pred, kStride), SadPortable(src, kStride, pred, kStride, 16));
    EXPECT_EQ(Sad8(src, kStride, pred, kStride), SadPortable(src, kStride, pred, kStride, 8));

    constexpr int kCount = 32;
    std::vector<std::uint8_t> h(kCount), v(kCount), hv(kCount), hp(kCount), vp(kCount), hvp(kCount);
    // From a row and the row below it, 32 samples each of the three interpolated rows h, v and hv.
    InterpolateRow(h.data(), v.data(), hv.data(), src, src + kStride, kCount);
    InterpolateRowPortable(hp.data(), vp.data(), hvp.data(), src, src + kStride, kCount);
    ASSERT_EQ(h, hp);
    ASSERT_EQ(v, vp);
    ASSERT_EQ(hv, hvp);
  }
}

TEST(Mpeg4EncoderKernels, ScanLevelsEqualsItsPortableTwin) {
  std::mt19937 random(3);
  for (int round = 0; round < 300; ++round) {
    // Blocks with 85 % zeros are scanned in each of the three orders of kMpeg4Scan.
    const Block levels = RandomBlock(random, -200, 200, 85);
    for (int scan = 0; scan < 3; ++scan) {
      Block scanned{}, scannedPortable{};
      EXPECT_EQ(ScanLevels(levels.data(), kMpeg4Scan[scan], scanned.data()),
                ScanLevelsPortable(levels.data(), kMpeg4Scan[scan], scannedPortable.data()));
      ASSERT_EQ(scanned, scannedPortable);
    }
  }
}

}  // namespace
}  // namespace dvr
