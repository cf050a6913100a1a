// The decoder's inverse DCT: the SSE2, AVX2 and AVX-512 routines equal their portable twin, and all stay
// within one level of the exact transform (what keeps long P chains in step with other decoders).
#include "decoding/dsp/mpeg4_idct.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <random>

namespace dvr {
namespace {

// Computes the inverse DCT straight from its definition in doubles, in row-major order (index 8 *
// row + column), with weight sqrt(0.5) on the zero frequency and a final division by 4. Example: a
// block holding only in[0] = 8 gives 8 * 0.5 / 4 = 1 at every output.
std::array<double, 64> Exact(const std::int16_t* in) {
  std::array<double, 64> out{};
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      double sum = 0;
      for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) {
          const double cu = u ? 1 : std::sqrt(0.5), cv = v ? 1 : std::sqrt(0.5);
          sum += cu * cv * in[8 * v + u] * std::cos((2 * x + 1) * u * std::numbers::pi / 16) *
                 std::cos((2 * y + 1) * v * std::numbers::pi / 16);
        }
      out[8 * y + x] = sum / 4;
    }
  return out;
}

TEST(Mpeg4Idct, SimdVariantsEqualPortableAndStayWithinOneOfTheExactTransform) {
  // The feature checks read CPU data that this call fills in. SSE2 always runs, while the AVX2 and
  // AVX-512 routines run and are compared only when the CPU reports them.
  __builtin_cpu_init();
  const bool avx2 = __builtin_cpu_supports("avx2"), avx512 = __builtin_cpu_supports("avx512f");
  // The fixed seed draws the same blocks on every run, so a failing kind, round and index
  // reproduce.
  std::mt19937 random(7);
  struct Kind {
    const char* name;
    int coefficients, range;
  };
  // range bounds each drawn value to [-range, range], and coefficients counts the extra random
  // positions after the DC. For "full range", 2048 lies past the bound check below, so those
  // blocks are only checked for bit-exactness; range 0 marks the one-row case.
  for (const Kind kind : {Kind{"DC only", 0, 2047}, Kind{"sparse", 3, 300}, Kind{"dense", 64, 255},
                          Kind{"extreme", 10, 2047}, Kind{"full range", 64, 2048}, Kind{"one row", 0, 0}}) {
    for (int round = 0; round < 400; ++round) {
      std::int16_t block[64] = {};
      // Example: range 300 draws 0..600 and subtracts 300, giving -300..300.
      block[0] = static_cast<std::int16_t>(static_cast<int>(random() % (2 * kind.range + 1)) - kind.range);
      for (int c = 0; c < kind.coefficients; ++c)
        block[random() % 64] = static_cast<std::int16_t>(static_cast<int>(random() % (2 * kind.range + 1)) - kind.range);
      if (kind.range == 0) {  // one row or one column of coefficients, the rest zero
        block[0] = 0;
        // line picks the row or column, and count fills its first 1 to 8 entries with values in
        // -400..400.
        const int line = static_cast<int>(random() % 8), count = 1 + static_cast<int>(random() % 8);
        const bool row = random() % 2;
        for (int k = 0; k < count; ++k)
          block[row ? 8 * line + k : 8 * k + line] = static_cast<std::int16_t>(static_cast<int>(random() % 801) - 400);
      }
      std::int16_t portable[64], sse2[64], avx2Out[64], avx512Out[64];
      std::copy(block, block + 64, portable);
      std::copy(block, block + 64, sse2);
      std::copy(block, block + 64, avx2Out);
      std::copy(block, block + 64, avx512Out);
      Mpeg4Idct8x8Portable(portable);
      Mpeg4Idct8x8Sse2(sse2);
      if (avx2) Mpeg4Idct8x8Avx2(avx2Out);
      if (avx512) Mpeg4Idct8x8Avx512(avx512Out);
      // The transforms work in place on copies, so block still holds the input here.
      const auto exact = Exact(block);
      for (int i = 0; i < 64; ++i) {
        ASSERT_EQ(sse2[i], portable[i]) << kind.name << " round " << round << " at " << i;
        if (avx2) {
          ASSERT_EQ(avx2Out[i], portable[i]) << kind.name << " round " << round << " at " << i;
        }
        if (avx512) {
          ASSERT_EQ(avx512Out[i], portable[i]) << kind.name << " round " << round << " at " << i;
        }
        if (kind.range <= 2047) {
          // The rounded output may sit at most one level from the exact value.
          ASSERT_LE(std::abs(portable[i] - exact[i]), 1.0) << kind.name << " round " << round << " at " << i;
        }
      }
    }
  }
}

TEST(Mpeg4Idct, DcOnlyValueEqualsTheTransformOfADcOnlyBlock) {
  // Covers every DC value from -2048 to 2047, and the shortcut must equal all 64 samples of the
  // full transform.
  for (int dc = -2048; dc <= 2047; ++dc) {
    std::int16_t block[64] = {static_cast<std::int16_t>(dc)};
    Mpeg4Idct8x8Portable(block);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(Mpeg4IdctDcOnly(static_cast<std::int16_t>(dc)), block[i]) << dc << " at " << i;
  }
}

}  // namespace
}  // namespace dvr
