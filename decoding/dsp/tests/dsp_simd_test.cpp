// Every SIMD routine against its portable twin on random blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

#include "decoding/dsp/dsp_variants.h"

namespace dvr {
namespace {

namespace p = dsp::portable;
namespace sse2_for_mmx = dsp::sse2_for_mmx;
namespace sse2_for_mmxext = dsp::sse2_for_mmxext;
namespace sse2 = dsp::sse2;
namespace sse3 = dsp::sse3;
using u8 = std::uint8_t;

// Random rounds per case; some tests run a multiple of this.
constexpr int kRounds = 200;

// Keeps data() on a 64-byte boundary inside a std::vector: storage has 64 / sizeof(T) + 1 spare
// elements, and rounding the address up skips at most 63 bytes. For std::int16_t and n = 64 that
// is 97 elements, of which at most 32 are skipped, leaving 65.
template <class T>
struct AlignedArray {
  explicit AlignedArray(std::size_t n) : storage(n + 64 / sizeof(T) + 1) {}
  // Indexes from the aligned start, not from the start of storage.
  T& operator[](std::size_t i) { return data()[i]; }
  T* data() {
    auto address = reinterpret_cast<std::uintptr_t>(storage.data());
    return reinterpret_cast<T*>((address + 63) & ~std::uintptr_t{63});
  }
  // Some tests fill storage directly, including the bytes before the aligned start.
  std::vector<T> storage;
};

struct Random {
  // Fixed seed: every run draws the same inputs, so a failing round repeats.
  std::mt19937 engine{20261214};
  // Both bounds are inclusive.
  int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(engine); }
  template <class T>
  void Fill(T* data, std::size_t n, int lo, int hi) {
    for (std::size_t i = 0; i < n; ++i) data[i] = static_cast<T>(Int(lo, hi));
  }
};

// One block routine paired with its portable twin; size is 8 or 16.
struct BlockCase {
  const char* name;
  CopyBlockFn simd, portable;
  int size;
  // Marks routines tested only with destination rows that start on a multiple of 16 from the
  // aligned base.
  bool alignedStore;
};

// Each case runs kRounds times with fresh random source bytes and offsets, and the SIMD and
// portable routines write into separate buffers laid out identically.
TEST(DspSimd, BlockCopiesAndHalfpelMatchPortable) {
  const BlockCase cases[] = {
      {"mmx H16", sse2_for_mmx::HalfpelH16x16, p::HalfpelH16x16, 16, false},
      {"mmx V16", sse2_for_mmx::HalfpelV16x16, p::HalfpelV16x16, 16, false},
      {"mmx Hv16", sse2_for_mmx::HalfpelHv16x16, p::HalfpelHv16x16, 16, false},
      {"mmx H8", sse2_for_mmx::HalfpelH8x8, p::HalfpelH8x8, 8, false},
      {"mmx V8", sse2_for_mmx::HalfpelV8x8, p::HalfpelV8x8, 8, false},
      {"mmx Hv8", sse2_for_mmx::HalfpelHv8x8, p::HalfpelHv8x8, 8, false},
      {"mmxext H16", sse2_for_mmxext::HalfpelH16x16, p::HalfpelH16x16, 16, false},
      {"mmxext V16", sse2_for_mmxext::HalfpelV16x16, p::HalfpelV16x16, 16, false},
      {"mmxext Hv16", sse2_for_mmxext::HalfpelHv16x16, p::HalfpelHv16x16, 16, false},
      {"mmxext H8", sse2_for_mmxext::HalfpelH8x8, p::HalfpelH8x8, 8, false},
      {"mmxext V8", sse2_for_mmxext::HalfpelV8x8, p::HalfpelV8x8, 8, false},
      {"mmxext Hv8", sse2_for_mmxext::HalfpelHv8x8, p::HalfpelHv8x8, 8, false},
      {"sse2 H16", sse2::HalfpelH16x16, p::HalfpelH16x16, 16, true},
      {"sse2 V16", sse2::HalfpelV16x16, p::HalfpelV16x16, 16, true},
      {"sse2 Hv16", sse2::HalfpelHv16x16, p::HalfpelHv16x16, 16, true},
      {"sse2 lib H16", sse2::LibHalfpelH16x16, p::HalfpelH16x16, 16, true},
      {"sse2 lib V16", sse2::LibHalfpelV16x16, p::HalfpelV16x16, 16, true},
      {"sse2 lib Hv16", sse2::LibHalfpelHv16x16, p::HalfpelHv16x16, 16, true},
      {"sse3 H16", sse3::HalfpelH16x16, p::HalfpelH16x16, 16, true},
      {"sse3 V16", sse3::HalfpelV16x16, p::HalfpelV16x16, 16, true},
      {"sse3 Hv16", sse3::HalfpelHv16x16, p::HalfpelHv16x16, 16, true},
      {"mmx Copy8x8", sse2_for_mmx::Copy8x8, p::Copy8x8, 8, false},
      {"mmx Copy16x16", sse2_for_mmx::Copy16x16, p::Copy16x16, 16, false},
  };
  Random rnd;
  // An odd source stride, so source rows fall at every alignment.
  constexpr int kSrcStride = 53;
  // The source holds 20 rows at stride 53, more than 17 rows past the largest offset of 20 need.
  // Each destination's 48 x 17 bytes cover a 16x16 block at stride 48 and offset 16.
  AlignedArray<u8> src(kSrcStride * 20), a(48 * 17), b(48 * 17);
  for (const BlockCase& c : cases) {
    for (int round = 0; round < kRounds; ++round) {
      rnd.Fill(src.data(), kSrcStride * 20, 0, 255);
      const int srcOffset = rnd.Int(0, 20);  // sources sit anywhere
      // Aligned cases get offset 0 or 16 with stride 48, so every row starts on a multiple of 16
      // from the 64-byte base; the others get any offset from 0 to 15 with stride 47.
      const int dstOffset = c.alignedStore ? 16 * rnd.Int(0, 1) : rnd.Int(0, 15);
      const int dstStride = c.alignedStore ? 48 : 47;
      // Both buffers are cleared and compared whole, so a write outside the block also shows as a
      // difference.
      std::fill(a.data(), a.data() + 48 * 17, 0);
      std::fill(b.data(), b.data() + 48 * 17, 0);
      c.simd(a.data() + dstOffset, src.data() + srcOffset, dstStride, kSrcStride);
      c.portable(b.data() + dstOffset, src.data() + srcOffset, dstStride, kSrcStride);
      ASSERT_TRUE(std::equal(a.data(), a.data() + 48 * 17, b.data())) << c.name << " round " << round;
    }
  }
}

// Checks every SAD, deviation and copy-with-SAD build against its portable routine on the same
// random blocks.
TEST(DspSimd, SumsMatchPortable) {
  Random rnd;
  AlignedArray<u8> cur(48 * 16), ref(64 * 20), dstA(256), dstB(256);
  for (int round = 0; round < kRounds; ++round) {
    // Fills storage rather than data(), so every byte an offset reference can reach holds random
    // values.
    rnd.Fill(cur.storage.data(), cur.storage.size(), 0, 255);
    rnd.Fill(ref.storage.data(), ref.storage.size(), 0, 255);
    // A reference offset from 0 to 30 places the reference at every alignment.
    const u8* r = ref.data() + rnd.Int(0, 30);
    const int stride = 48;  // equal strides: the SIMD library routines then agree
    for (auto fn : {sse2_for_mmx::LibSad16x16, sse2_for_mmxext::LibSad16x16, sse2::LibSad16x16, sse3::LibSad16x16})
      ASSERT_EQ(fn(cur.data(), r, stride, stride), p::LibSad16x16(cur.data(), r, stride, stride));
    for (auto fn : {sse2_for_mmx::LibSad8x8, sse2_for_mmxext::LibSad8x8})
      ASSERT_EQ(fn(cur.data() + 3, r, stride, stride), p::LibSad8x8(cur.data() + 3, r, stride, stride));
    for (auto fn : {sse2_for_mmx::CompactSad16x16, sse2_for_mmxext::CompactSad16x16, sse2::CompactSad16x16, sse3::CompactSad16x16})
      ASSERT_EQ(fn(cur.data(), r, 61, 0), p::CompactSad16x16(cur.data(), r, 61, 0));
    ASSERT_EQ(sse2_for_mmx::CompactSad8x8(cur.data(), r, 61, 0), p::CompactSad8x8(cur.data(), r, 61, 0));
    for (auto fn : {sse2_for_mmx::Dev16x16, sse2_for_mmxext::Dev16x16, sse2::Dev16x16})
      ASSERT_EQ(fn(r, 37), p::Dev16x16(r, 37));
    // The portable routine writes dstB once; each SIMD copy into dstA is compared with it, along
    // with the returned sum.
    const std::uint32_t expected = p::CopySad16x16(dstB.data(), cur.data() + 1, r, 40);
    for (auto fn : {sse2_for_mmx::CopySad16x16, sse2::CopySad16x16}) {
      ASSERT_EQ(fn(dstA.data(), cur.data() + 1, r, 40), expected);
      ASSERT_TRUE(std::equal(dstA.data(), dstA.data() + 256, dstB.data()));
    }
  }
  // The largest possible sum stays exact.
  std::fill(cur.storage.begin(), cur.storage.end(), 0);
  std::fill(ref.storage.begin(), ref.storage.end(), 255);
  // 16 x 16 x 255 = 65280, the largest sum 256 byte differences can give.
  EXPECT_EQ(sse3::LibSad16x16(cur.data(), ref.data(), 16, 16), 65280u);
}

// Checks each residual and transfer build against its portable twin on random input at unaligned
// offsets.
TEST(DspSimd, ResidualsAndTransfersMatchPortable) {
  Random rnd;
  AlignedArray<u8> pred(40 * 8), a(40 * 8), outA(40 * 8), outB(40 * 8);
  AlignedArray<std::int16_t> residual(64), wideA(24 * 8), wideB(24 * 8);
  for (int round = 0; round < kRounds; ++round) {
    rnd.Fill(pred.data(), 40 * 8, 0, 255);
    rnd.Fill(a.data(), 40 * 8, 0, 255);
    // Residuals up to the full 16-bit range: the sum wraps at 16 bits in every routine.
    rnd.Fill(residual.data(), 64, round % 2 ? -32768 : -300, round % 2 ? 32767 : 300);
    // Odd offsets and unequal strides leave every pointer unaligned.
    sse2_for_mmx::AddResidual8x8(outA.data() + 1, pred.data() + 2, residual.data(), 40, 39);
    p::AddResidual8x8(outB.data() + 1, pred.data() + 2, residual.data(), 40, 39);
    ASSERT_TRUE(std::equal(outA.data(), outA.data() + 320, outB.data()));
    sse2_for_mmx::SubtractBlock8x8(wideA.data(), a.data() + 3, pred.data(), 40, 33);
    p::SubtractBlock8x8(wideB.data(), a.data() + 3, pred.data(), 40, 33);
    ASSERT_TRUE(std::equal(wideA.data(), wideA.data() + 64, wideB.data()));
    // Cleared so the widening copies can be compared over the whole buffer, including the gaps
    // between rows.
    std::fill(wideA.data(), wideA.data() + 24 * 8, 0);
    std::fill(wideB.data(), wideB.data() + 24 * 8, 0);
    sse2_for_mmx::Copy8To16(wideA.data() + 1, a.data() + 5, 24, 40);
    p::Copy8To16(wideB.data() + 1, a.data() + 5, 24, 40);
    ASSERT_TRUE(std::equal(wideA.data(), wideA.data() + 24 * 8, wideB.data()));
    // The range -600..600 goes beyond the byte range at both ends, so the clamping itself is
    // compared.
    rnd.Fill(wideA.data(), 24 * 8, -600, 600);
    sse2_for_mmx::Copy16To8Clamped(outA.data() + 7, wideA.data() + 1, 40, 24);
    p::Copy16To8Clamped(outB.data() + 7, wideA.data() + 1, 40, 24);
    ASSERT_TRUE(std::equal(outA.data(), outA.data() + 320, outB.data()));
    // The unsigned copy agrees with the clamping MMX routine wherever nothing is negative.
    rnd.Fill(wideA.data(), 24 * 8, 0, 600);
    sse2_for_mmx::Copy16To8Clamped(outA.data(), wideA.data(), 40, 24);
    p::Copy16To8Unsigned(outB.data(), wideA.data(), 40, 24);
    ASSERT_TRUE(std::equal(outA.data(), outA.data() + 320, outB.data()));
    // 48 values from the same 0..600 input must equal the portable clamping line copy.
    sse2_for_mmx::Copy16To8Linear(outA.data(), wideA.data(), 48);
    p::Copy16To8ClampedLinear(outB.data(), wideA.data(), 48);
    ASSERT_TRUE(std::equal(outA.data(), outA.data() + 48, outB.data()));
    sse2_for_mmx::Widen8To16Linear(wideA.data(), a.data() + 1, 64);
    p::Widen8To16Linear(wideB.data(), a.data() + 1, 64);
    ASSERT_TRUE(std::equal(wideA.data(), wideA.data() + 64, wideB.data()));
  }
  // The MMX line routines leave a tail shorter than 16 alone.
  std::vector<std::int16_t> src(20, 7);
  std::vector<u8> dst(20, 0);
  sse2_for_mmx::Copy16To8Linear(dst.data(), src.data(), 20);
  EXPECT_EQ(dst[15], 7);
  EXPECT_EQ(dst[16], 0);
}

// Checks each dequantiser and quantiser build against the portable routine, levels and return
// values alike.
TEST(DspSimd, QuantisationMatchesPortable) {
  Random rnd;
  AlignedArray<std::int16_t> in(64), outA(64), outB(64);
  // Four times the usual rounds, with q from 1 to 31 and coefficients cycling through the full
  // 16-bit range, -2047..2047 and -40..40.
  for (int round = 0; round < kRounds * 4; ++round) {
    const int q = rnd.Int(1, 31);
    const int range = round % 3 == 0 ? 32767 : round % 3 == 1 ? 2047 : 40;
    // For the full range the lower bound is -32768, because the bool adds 1.
    rnd.Fill(in.data(), 64, -range - (range == 32767), range);
    for (auto fn : {sse2_for_mmx::DequantH263Inter, sse2_for_mmxext::DequantH263Inter, sse2::DequantH263Inter}) {
      fn(outA.data(), in.data(), q);
      p::DequantH263Inter(outB.data(), in.data(), q);
      ASSERT_TRUE(std::equal(outA.data(), outA.data() + 64, outB.data())) << "q " << q;
    }
    for (auto fn : {sse2_for_mmx::DequantH263Intra, sse2_for_mmxext::DequantH263Intra, sse2::DequantH263Intra}) {
      fn(outA.data(), in.data(), q);
      p::DequantH263Intra(outB.data(), in.data(), q);
      // Index 0 is checked separately; the AC coefficients from index 1 on must match exactly.
      ASSERT_TRUE(std::equal(outA.data() + 1, outA.data() + 64, outB.data() + 1)) << "q " << q;
      // DC: unclamped x 8 in the SIMD routines, equal within -255..255.
      ASSERT_EQ(outA[0], std::clamp(in[0] * 8, -32768, 32767));
      // 255 x 8 = 2040 fits the portable limit of 2047 while 256 x 8 = 2048 does not, so only this
      // range has to agree.
      if (in[0] >= -255 && in[0] <= 255) {
        ASSERT_EQ(outA[0], outB[0]);
      }
    }
    for (auto fn : {sse2_for_mmx::QuantH263Inter, sse2::QuantH263Inter}) {
      const std::int32_t sumA = fn(outA.data(), in.data(), q);
      const std::int32_t sumB = p::QuantH263Inter(outB.data(), in.data(), q);
      // The returned sums must agree as well as the levels.
      ASSERT_EQ(sumA, sumB);
      ASSERT_TRUE(std::equal(outA.data(), outA.data() + 64, outB.data())) << "q " << q;
    }
    for (auto fn : {sse2_for_mmx::QuantH263Intra, sse2::QuantH263Intra}) {
      // The SIMD intra quantisers return 0.
      ASSERT_EQ(fn(outA.data(), in.data(), q), 0);
      p::QuantH263Intra(outB.data(), in.data(), q);
      ASSERT_TRUE(std::equal(outA.data(), outA.data() + 64, outB.data())) << "q " << q;
    }
  }
}

// Checks the inverse transform builds against the portable one on 1000 rounds of random blocks.
TEST(DspSimd, InverseTransformMatchesReferenceButForItsClamp) {
  Random rnd;
  AlignedArray<std::int16_t> block(64), a(64), b(64);
  for (int round = 0; round < kRounds * 5; ++round) {
    std::fill(block.data(), block.data() + 64, 0);
    const int nonZero = rnd.Int(1, 64);
    // Alternates coefficients within -256..255 and -2047..2046.
    const int range = round % 2 ? 2047 : 256;
    // Up to nonZero positions get a value; a repeated index overwrites, so fewer may be nonzero.
    for (int i = 0; i < nonZero; ++i) block.data()[rnd.Int(0, 63)] = static_cast<std::int16_t>(rnd.Int(-range, range - 1));
    std::copy(block.data(), block.data() + 64, b.data());
    p::Idct8x8(b.data());
    for (auto fn : {sse2_for_mmx::Idct8x8, sse2_for_mmxext::Idct8x8, sse2::Idct8x8}) {
      std::copy(block.data(), block.data() + 64, a.data());
      fn(a.data());
      // The reference limits its output to -512..511, so the SIMD output is compared after the
      // same clamp.
      for (int i = 0; i < 64; ++i) ASSERT_EQ(std::clamp<int>(a.data()[i], -512, 511), b.data()[i]) << round << " " << i;
    }
  }
  // Where the reference clamps, the SIMD routines do not.
  std::fill(block.data(), block.data() + 64, 0);
  // Three large coefficients push the first output past 511.
  block.data()[0] = 2047;
  block.data()[1] = 2047;
  block.data()[8] = 2047;
  std::copy(block.data(), block.data() + 64, a.data());
  std::copy(block.data(), block.data() + 64, b.data());
  sse2::Idct8x8(a.data());
  p::Idct8x8(b.data());
  EXPECT_EQ(b.data()[0], 511);
  EXPECT_GT(a.data()[0], 511);
}

// The AVX and AVX2 builds the installers put over the SSE2 routines give their results bit for
// bit: the inverse transform against the SSE2 kernel (of the MMX slot) over the whole 16-bit
// range, where its sums saturate, and the SAD against the portable routine at every reference
// alignment and at its largest sum.
TEST(DspSimd, Avx2BuildsGiveTheSse2Results) {
  // Marked skipped on processors without AVX2, where the AVX2 build cannot run.
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "the processor has no AVX2";
  Random rnd;
  AlignedArray<std::int16_t> block(64), a(64), b(64);
  struct Fill {
    const char* name;
    int lo, hi, nonZeroMax;
  };
  // Inputs range from sparse to dense, in the decoder range and over the whole 16-bit range, where
  // the transform's sums saturate.
  const Fill fills[] = {{"decoder range, sparse", -2048, 2047, 10},
                        {"decoder range, dense", -2048, 2047, 64},
                        {"whole 16-bit range", -32768, 32767, 64},
                        {"one coefficient, whole range", -32768, 32767, 1}};
  for (const Fill& f : fills) {
    for (int round = 0; round < kRounds * 5; ++round) {
      std::fill(block.data(), block.data() + 64, 0);
      // A random count up to the fill's maximum; repeated positions overwrite.
      const int nonZero = rnd.Int(1, f.nonZeroMax);
      for (int i = 0; i < nonZero; ++i) block.data()[rnd.Int(0, 63)] = static_cast<std::int16_t>(rnd.Int(f.lo, f.hi));
      // Rounds 0 and 1 fill every coefficient with the range's top or bottom value, giving the
      // largest sums possible.
      if (round == 0) std::fill(block.data(), block.data() + 64, static_cast<std::int16_t>(f.hi));
      if (round == 1) std::fill(block.data(), block.data() + 64, static_cast<std::int16_t>(f.lo));
      std::copy(block.data(), block.data() + 64, b.data());
      // The reference here is the MMX-slot SSE2 kernel, not the portable routine.
      sse2_for_mmx::Idct8x8(b.data());
      const std::pair<const char*, BlockTransformFn> builds[] = {
          {"avx2", dsp::avx2::Idct8x8}, {"avx", dsp::avx::Idct8x8}, {"sse2", sse2::Idct8x8}};
      for (auto [name, fn] : builds) {
        std::copy(block.data(), block.data() + 64, a.data());
        fn(a.data());
        ASSERT_TRUE(std::equal(a.data(), a.data() + 64, b.data())) << name << ", " << f.name << ", round " << round;
      }
    }
  }
  AlignedArray<u8> cur(256), ref(64 * 20);
  for (int round = 0; round < kRounds; ++round) {
    rnd.Fill(cur.data(), 256, 0, 255);
    rnd.Fill(ref.storage.data(), ref.storage.size(), 0, 255);
    // 32 offsets place the reference at every position within a 32-byte span.
    for (int offset = 0; offset < 32; ++offset) {
      const u8* r = ref.data() + offset;
      // cur holds one 256-byte block with rows 16 apart; reference rows are 61 apart.
      const std::uint32_t expected = p::CompactSad16x16(cur.data(), r, 61, 0);
      for (auto fn : {dsp::avx2::CompactSad16x16, sse2::CompactSad16x16, sse3::CompactSad16x16})
        ASSERT_EQ(fn(cur.data(), r, 61, 0), expected) << "offset " << offset;
    }
  }
  std::fill(cur.data(), cur.data() + 256, 0);
  std::fill(ref.storage.begin(), ref.storage.end(), 255);
  // The largest sum, 65280, at an unaligned reference with stride 40.
  EXPECT_EQ(dsp::avx2::CompactSad16x16(cur.data(), ref.data() + 3, 40, 0), 65280u);
}

TEST(DspSimd, ForwardTransformMatchesPortable) {
  // Where AVX2 is missing, the list repeats the MMX-slot build instead.
  const bool avx2 = __builtin_cpu_supports("avx2");  // where it has AVX2 the table holds the AVX2 build
  Random rnd;
  AlignedArray<std::int16_t> block(64), a(64), b(64);
  for (int round = 0; round < kRounds * 5; ++round) {
    // Inputs -255..255, the span of a difference between two 8-bit samples.
    rnd.Fill(block.data(), 64, -255, 255);
    std::copy(block.data(), block.data() + 64, b.data());
    p::Fdct8x8(b.data());
    // Each build must equal the portable forward transform exactly.
    for (auto fn : {sse2_for_mmx::Fdct8x8, sse2_for_mmxext::Fdct8x8, sse2::Fdct8x8, avx2 ? dsp::avx2::Fdct8x8 : sse2_for_mmx::Fdct8x8}) {
      std::copy(block.data(), block.data() + 64, a.data());
      fn(a.data());
      ASSERT_TRUE(std::equal(a.data(), a.data() + 64, b.data())) << round;
    }
  }
}

// Checks the SSE2 coded block pattern against the portable one on random blocks.
TEST(DspSimd, CodedBlockPatternMatchesPortable) {
  Random rnd;
  AlignedArray<std::int16_t> blocks(6 * 64);
  for (int round = 0; round < kRounds; ++round) {
    std::fill(blocks.data(), blocks.data() + 6 * 64, 0);
    for (int i = 0; i < 6; ++i) {
      // DC values -5..5 and at most one AC value of 1..3 per block, so only the AC value can set a
      // block's bit.
      blocks.data()[64 * i] = static_cast<std::int16_t>(rnd.Int(-5, 5));
      if (rnd.Int(0, 1)) blocks.data()[64 * i + rnd.Int(1, 63)] = static_cast<std::int16_t>(rnd.Int(1, 3));
    }
    ASSERT_EQ(sse2::CodedBlockPattern(blocks.data()), p::CodedBlockPattern(blocks.data()));
  }
}

// Checks the SSE2 frame-sum, mean and mask routines against the portable ones; the five-frame mean
// may differ by one and the masks are compared with the inputs swapped.
TEST(DspSimd, FrameAveragingMatchesPortableExceptItsApproximations) {
  Random rnd;
  constexpr int kCount = 64;
  AlignedArray<std::uint16_t> sumsA(kCount), sumsB(kCount);
  AlignedArray<u8> newest(kCount), oldest(kCount), outA(kCount), outB(kCount), mask(kCount);
  for (int round = 0; round < kRounds; ++round) {
    // Sums start anywhere in the 16-bit range, so any carry out of 16 bits must match as well.
    rnd.Fill(sumsA.data(), kCount, 0, 65535);
    std::copy(sumsA.data(), sumsA.data() + kCount, sumsB.data());
    rnd.Fill(newest.data(), kCount, 0, 255);
    rnd.Fill(oldest.data(), kCount, 0, 255);
    // Add, subtract and slide run in turn on each side's copy before the sums are compared.
    sse2::FrameSumAdd(sumsA.data(), newest.data(), kCount);
    p::FrameSumAdd(sumsB.data(), newest.data(), kCount);
    sse2::FrameSumSubtract(sumsA.data(), oldest.data(), kCount);
    p::FrameSumSubtract(sumsB.data(), oldest.data(), kCount);
    sse2::FrameSumSlide(sumsA.data(), newest.data(), oldest.data(), kCount);
    p::FrameSumSlide(sumsB.data(), newest.data(), oldest.data(), kCount);
    ASSERT_TRUE(std::equal(sumsA.data(), sumsA.data() + kCount, sumsB.data()));
    // Means of sums that five (or four) 8-bit frames can make.
    rnd.Fill(sumsA.data(), kCount, 0, 4 * 255);
    // The mean of four must match exactly.
    sse2::FrameMean4(outA.data(), sumsA.data(), kCount);
    p::FrameMean4(outB.data(), sumsA.data(), kCount);
    ASSERT_TRUE(std::equal(outA.data(), outA.data() + kCount, outB.data()));
    rnd.Fill(sumsA.data(), kCount, 0, 5 * 255);
    sse2::FrameMean5(outA.data(), sumsA.data(), kCount);
    p::FrameMean5(outB.data(), sumsA.data(), kCount);
    // The approximation stays within one of the quotient.
    for (int i = 0; i < kCount; ++i) ASSERT_LE(std::abs(outA.data()[i] - outB.data()[i]), 1) << sumsA.data()[i];
    // Both sides slide from the same sums and must end with equal sums.
    std::copy(sumsA.data(), sumsA.data() + kCount, sumsB.data());
    sse2::FrameSlideMean5(outA.data(), sumsA.data(), newest.data(), oldest.data(), kCount);
    p::FrameSlideMean5(outB.data(), sumsB.data(), newest.data(), oldest.data(), kCount);
    ASSERT_TRUE(std::equal(sumsA.data(), sumsA.data() + kCount, sumsB.data()));
    // The mask: the opposite sign convention wherever the difference fits a signed byte.
    const int threshold = rnd.Int(0, 40);
    // Samples 60..180 keep every difference within -120..120, inside a signed byte.
    rnd.Fill(newest.data(), kCount, 60, 180);
    rnd.Fill(oldest.data(), kCount, 60, 180);
    // A 16 by 4 area of 64 samples; the SIMD routine takes newest then oldest and the portable one
    // oldest then newest, and their masks must match.
    sse2::MotionMask(mask.data(), newest.data(), oldest.data(), 16, 4, threshold);
    p::MotionMask(outB.data(), oldest.data(), newest.data(), 16, 4, threshold);
    ASSERT_TRUE(std::equal(mask.data(), mask.data() + kCount, outB.data()));
  }
}

}  // namespace
}  // namespace dvr
