// Colour-space conversions: worked examples, and the MMX-level routines against portable.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

#include "decoding/dsp/colour_tables.h"
#include "decoding/dsp/dsp_variants.h"

namespace dvr {
namespace {

namespace p = dsp::portable;
namespace sse2_for_mmx = dsp::sse2_for_mmx;
using u8 = std::uint8_t;
using Bytes = std::vector<u8>;

// A planar picture with its own strides, filled with one value per plane or at random.
struct Planar {
  Planar(int w, int h, int extra = 0)
      : width(w), height(h), yStride(w + extra), uvStride(w / 2 + extra),
        y(static_cast<std::size_t>(yStride) * h), u(static_cast<std::size_t>(uvStride) * (h / 2)),
        v(static_cast<std::size_t>(uvStride) * (h / 2)) {}
  int width, height, yStride, uvStride;
  Bytes y, u, v;
};

// The expected entries fit a factor times the distance from 16 for luma and from 128 for chroma:
// index 16 of the luma table and index 128 of the green-from-V table give 0, and index 0 of the
// blue table gives -16531 x 128.
TEST(ColourTables, FixedPointFactors) {
  EXPECT_EQ(dsp::LumaScaleTable[16], 0);
  EXPECT_EQ(dsp::LumaScaleTable[235], 9535 * 219);
  EXPECT_EQ(dsp::BlueFromUTable[0], -16531 * 128);
  EXPECT_EQ(dsp::GreenFromUTable[255], 3203 * 127);
  EXPECT_EQ(dsp::GreenFromVTable[128], 0);
  EXPECT_EQ(dsp::RedFromVTable[255], 13074 * 127);
}

// A 2x2 picture shares its single U and V sample across all four pixels; the arguments are output
// stride 4, luma stride 2, chroma stride 1, width 2, height 2 and the flip flag. With the flag at
// 1 the second luma row is written first.
TEST(Colour, Yv12ToYuy2TwoByTwo) {
  const u8 y[] = {10, 20, 30, 40}, u[] = {100}, v[] = {200};
  for (ConvertOutFn fn : {p::Yv12ToYuy2}) {
    u8 out[8];
    fn(out, 4, y, u, v, 2, 1, 2, 2, 0);
    EXPECT_EQ(Bytes(out, out + 8), (Bytes{10, 100, 20, 200, 30, 100, 40, 200}));
    fn(out, 4, y, u, v, 2, 1, 2, 2, 1);
    EXPECT_EQ(Bytes(out, out + 8), (Bytes{30, 100, 40, 200, 10, 100, 20, 200}));
  }
  u8 out[8];
  // UYVY order puts each chroma byte before its luma byte, the reverse of YUY2.
  p::Yv12ToUyvy(out, 4, y, u, v, 2, 1, 2, 2, 0);
  EXPECT_EQ(Bytes(out, out + 8), (Bytes{100, 10, 200, 20, 100, 30, 200, 40}));
}

// Each output chroma sample is the mean of the two rows rounded up: (100 + 101 + 1) >> 1 = 101 and
// (200 + 201 + 1) >> 1 = 201.
TEST(Colour, Yuy2ToYv12RoundsChromaMean) {
  const u8 packed[] = {10, 100, 20, 200, 30, 101, 40, 201};
  u8 y[4], u[1], v[1];
  p::Yuy2ToYv12(packed, 4, y, u, v, 2, 1, 2, 2, 0);
  EXPECT_EQ(Bytes(y, y + 4), (Bytes{10, 20, 30, 40}));
  EXPECT_EQ(u[0], 101);
  EXPECT_EQ(v[0], 201);
}

// Each case fills a 2x2 picture with one colour and checks the first and last pixel. Y 235 at
// neutral chroma gives 254, not 255. V 255 at Y 16 gives a red of 202, and the formats differ only
// in where that byte lands: byte 2 for RGB24, 0 for RGBA, 1 for ARGB, 3 for ABGR. The remaining
// bytes, padding included, are 0.
TEST(Colour, RgbOutputExamples) {
  struct Case {
    ConvertOutFn fn;
    int bytes;
    u8 y, u, v;
    Bytes pixel;
  } cases[] = {
      {p::Yv12ToRgb32, 4, 235, 128, 128, {254, 254, 254, 0}},
      {p::Yv12ToRgb32, 4, 16, 128, 128, {0, 0, 0, 0}},
      {p::Yv12ToRgb24, 3, 16, 128, 255, {0, 0, 202}},
      {p::Yv12ToRgba, 4, 16, 128, 255, {202, 0, 0, 0}},
      {p::Yv12ToArgb, 4, 16, 128, 255, {0, 202, 0, 0}},
      {p::Yv12ToAbgr, 4, 16, 128, 255, {0, 0, 0, 202}},
  };
  for (const Case& c : cases) {
    const u8 y[4] = {c.y, c.y, c.y, c.y};
    Bytes out(4 * static_cast<std::size_t>(c.bytes));
    c.fn(out.data(), 2 * c.bytes, y, &c.u, &c.v, 2, 1, 2, 2, 0);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + c.bytes), c.pixel) << int(c.y) << " " << int(c.v);
    EXPECT_EQ(Bytes(out.end() - c.bytes, out.end()), c.pixel);
  }
}

// Grey 102 falls between two 5-bit levels, so the expected components alternate 12, 13 along each
// row. The row pattern is checked on rows 0 and 2, and in both it starts again at 12.
TEST(Colour, Rgb555CarriesLowBitsAlongTheRow) {
  Planar pic(8, 4);
  std::fill(pic.y.begin(), pic.y.end(), u8{102});
  std::fill(pic.u.begin(), pic.u.end(), u8{128});
  std::fill(pic.v.begin(), pic.v.end(), u8{128});
  Bytes out(8 * 2 * 4);
  p::Yv12ToRgb555(out.data(), 16, pic.y.data(), pic.u.data(), pic.v.data(), 8, 4, 8, 4, 0);
  for (int row : {0, 2}) {  // every row group starts again with 12
    for (int x = 0; x < 8; ++x) {
      const int pixel = out[row * 16 + 2 * x] | (out[row * 16 + 2 * x + 1] << 8);
      const int expected = x % 2 ? 13 : 12;
      EXPECT_EQ(pixel & 0x1F, expected) << x;
      EXPECT_EQ((pixel >> 5) & 0x1F, expected);
      EXPECT_EQ((pixel >> 10) & 0x1F, expected);
      EXPECT_EQ(pixel >> 15, 0);
    }
  }
  p::Yv12ToRgb565(out.data(), 16, pic.y.data(), pic.u.data(), pic.v.data(), 8, 4, 8, 4, 0);
  const int first = out[0] | (out[1] << 8), second = out[2] | (out[3] << 8);
  // The 6-bit green field follows the same carrying pattern at finer steps: 100 >> 2 = 25 for the
  // first pixel and 104 >> 2 = 26 for the second.
  EXPECT_EQ(first, (12 << 11) | ((100 >> 2) << 5) | 12);
  EXPECT_EQ(second, (13 << 11) | ((104 >> 2) << 5) | 13);
}

TEST(Colour, RgbInputExamples) {
  struct Case {
    ConvertInFn fn;
    int bytes;
    Bytes pixel;
    u8 y, u, v;
  } cases[] = {
      {p::Rgb32ToYv12, 4, {255, 255, 255, 0}, 235, 128, 128},
      {p::Rgb32ToYv12, 4, {0, 0, 0, 0}, 16, 128, 128},
      {sse2_for_mmx::Rgb32ToYv12, 4, {255, 255, 255, 0}, 235, 128, 128},
      {p::Rgb24ToYv12, 3, {255, 255, 255}, 235, 128, 128},
      {p::Rgb555ToYv12, 2, {0xFF, 0x7F}, ((220 * 248) >> 8) + 16, 128, 128},
      // Green keeps six bits, so white is slightly green: U and V fall below 128.
      {p::Rgb565ToYv12, 2, {0xFF, 0xFF}, ((66 * 248 + 129 * 252 + 25 * 248) >> 8) + 16,
       ((4 * (112 * 248 - 38 * 248 - 74 * 252)) >> 10) + 128, ((4 * (112 * 248 - 94 * 252 - 18 * 248)) >> 10) + 128},
  };
  for (const Case& c : cases) {
    // 16 x 2 pixels of the same colour (the MMX routine works on groups of 16).
    Bytes packed;
    for (int i = 0; i < 32; ++i) packed.insert(packed.end(), c.pixel.begin(), c.pixel.end());
    Bytes y(32), u(8), v(8);
    // The arguments are packed stride 16 pixels, luma stride 16, chroma stride 8, width 16 and
    // height 2, so U and V each get one row of 8 samples.
    c.fn(packed.data(), 16 * c.bytes, y.data(), u.data(), v.data(), 16, 8, 16, 2, 0);
    EXPECT_EQ(y[0], c.y);
    EXPECT_EQ(y[31], c.y);
    EXPECT_EQ(u[0], c.u);
    EXPECT_EQ(v[7], c.v);
  }
}

// Interlaced output takes its chroma by field. Rows 0 and 2 use chroma row 0, and rows 1 and 3 use
// chroma row 1.
TEST(Colour, InterlacedFieldsKeepTheirChroma) {
  Planar pic(2, 4);
  std::fill(pic.y.begin(), pic.y.end(), u8{50});
  pic.u = {1, 2};
  pic.v = {3, 4};
  for (ConvertOutFn fn : {p::Yv12ToYuy2Interlaced, sse2_for_mmx::Yv12ToYuy2Interlaced}) {
    Bytes out(32 * 4);  // the MMX routine writes whole groups of 16 pixels
    // Only column 0 of each chroma row carries the test values. The wide picture gives the MMX
    // routine room for its 16-pixel groups while the width passed stays 2.
    Planar wide(16, 4);
    for (int r = 0; r < 2; ++r) wide.u[8 * r] = pic.u[r], wide.v[8 * r] = pic.v[r];
    fn(out.data(), 32, wide.y.data(), wide.u.data(), wide.v.data(), 16, 8, 2, 4, 0);
    for (int row = 0; row < 4; ++row) {
      EXPECT_EQ(out[row * 32 + 1], pic.u[row % 2]) << row;
      EXPECT_EQ(out[row * 32 + 3], pic.v[row % 2]) << row;
    }
  }
  Bytes packed(4 * 4);
  // Each packed row gets U = 10 x row and V = 0. Interlaced input then averages rows of the same
  // field, with rounding up.
  for (int row = 0; row < 4; ++row) packed[row * 4 + 1] = static_cast<u8>(10 * row), packed[row * 4 + 3] = 0;
  u8 y[8], u[2], v[2];
  p::Yuy2ToYv12Interlaced(packed.data(), 4, y, u, v, 2, 1, 2, 4, 0);
  EXPECT_EQ(u[0], 10);  // rows 0 and 2: (0 + 20 + 1) >> 1
  EXPECT_EQ(u[1], 20);  // rows 1 and 3: (10 + 30 + 1) >> 1
}

TEST(Colour, Yv12CopyFlipped) {
  Planar src(4, 4);
  for (std::size_t i = 0; i < src.y.size(); ++i) src.y[i] = static_cast<u8>(i);
  src.u = {1, 2, 3, 4};
  src.v = {5, 6, 7, 8};
  Planar dst(4, 4);
  // With the flip flag set, the rows of each plane are copied in reverse order. The first
  // destination luma row is source row 3 (12..15), and the two chroma rows swap.
  p::Yv12Copy(dst.y.data(), dst.u.data(), dst.v.data(), 4, 2, src.y.data(), src.u.data(), src.v.data(), 4, 2, 4, 4, 1);
  EXPECT_EQ(Bytes(dst.y.begin(), dst.y.begin() + 4), (Bytes{12, 13, 14, 15}));
  EXPECT_EQ(dst.u, (Bytes{3, 4, 1, 2}));
  EXPECT_EQ(dst.v, (Bytes{7, 8, 5, 6}));
}

// Every byte is randomised, padding included, so any routine that reads padding columns is also
// exercised.
void Randomise(Planar& pic, std::mt19937& engine) {
  std::uniform_int_distribution<int> byte(0, 255);
  for (Bytes* plane : {&pic.y, &pic.u, &pic.v})
    for (u8& b : *plane) b = static_cast<u8>(byte(engine));
}

// The fixed seed makes runs repeatable. The rounds vary the padding (0, 1 or 2) and alternate the
// flip flag.
TEST(ColourSimd, PackedYuvRoutinesMatchPortable) {
  std::mt19937 engine(7);
  struct Case {
    ConvertOutFn simd, portable;
  } outs[] = {{sse2_for_mmx::Yv12ToYuy2, p::Yv12ToYuy2},
              {sse2_for_mmx::Yv12ToUyvy, p::Yv12ToUyvy},
              {sse2_for_mmx::Yv12ToYuy2Interlaced, p::Yv12ToYuy2Interlaced},
              {sse2_for_mmx::Yv12ToUyvyInterlaced, p::Yv12ToUyvyInterlaced}};
  for (int round = 0; round < 20; ++round) {
    Planar pic(48, 32, round % 3);
    Randomise(pic, engine);
    const int flip = round % 2;
    for (const Case& c : outs) {
      // An output stride of 100 exceeds the 96 bytes of a 48-pixel row. Whole buffers are
      // compared, so any bytes written past a row must also match.
      Bytes a(100 * 32), b(100 * 32);
      c.simd(a.data(), 100, pic.y.data(), pic.u.data(), pic.v.data(), pic.yStride, pic.uvStride, 48, 32, flip);
      c.portable(b.data(), 100, pic.y.data(), pic.u.data(), pic.v.data(), pic.yStride, pic.uvStride, 48, 32, flip);
      ASSERT_EQ(a, b) << round;
    }
    const std::pair<ConvertInFn, ConvertInFn> ins[] = {{sse2_for_mmx::Yuy2ToYv12, p::Yuy2ToYv12},
                                                       {sse2_for_mmx::UyvyToYv12, p::UyvyToYv12},
                                                       {sse2_for_mmx::Rgb24ToYv12, p::Rgb24ToYv12},
                                                       {sse2_for_mmx::Rgb32ToYv12, p::Rgb32ToYv12}};
    for (auto [simd, portable] : ins) {
      Bytes packed(200 * 32);
      for (u8& x : packed) x = static_cast<u8>(engine());
      // Both destinations start zeroed and have 2 bytes of padding per row. Whole planes are
      // compared, so writes into the padding must agree too.
      Planar a(48, 32, 2), b(48, 32, 2);
      simd(packed.data(), 200, a.y.data(), a.u.data(), a.v.data(), a.yStride, a.uvStride, 48, 32, flip);
      portable(packed.data(), 200, b.y.data(), b.u.data(), b.v.data(), b.yStride, b.uvStride, 48, 32, flip);
      ASSERT_EQ(a.y, b.y);
      ASSERT_EQ(a.u, b.u);
      ASSERT_EQ(a.v, b.v);
    }
  }
}

// The compact routines take no strides. The planar buffer is a 32x16 luma plane followed by the
// 16x8 U and V planes, and the packed form has 64 bytes per row.
TEST(ColourSimd, CompactYuyvRoutines) {
  std::mt19937 engine(11);
  Bytes planar(32 * 16 * 3 / 2);
  for (u8& x : planar) x = static_cast<u8>(engine());
  Bytes a(32 * 16 * 2), b(32 * 16 * 2);
  sse2_for_mmx::Yv12ToYuyv(planar.data(), a.data(), 32, 16);
  p::Yv12ToYuyv(planar.data(), b.data(), 32, 16);
  EXPECT_EQ(a, b);
  // Back again: the MMX routine rounds the chroma mean up, the portable one truncates.
  Bytes packed(a.size());
  for (u8& x : packed) x = static_cast<u8>(engine());
  Bytes roundTrip(planar.size()), truncated(planar.size());
  sse2_for_mmx::YuyvToYv12(roundTrip.data(), packed.data(), 32, 16);
  p::YuyvToYv12(truncated.data(), packed.data(), 32, 16);
  // The first 512 bytes, the luma plane, must be identical; only the chroma rounding differs.
  EXPECT_TRUE(std::equal(roundTrip.begin(), roundTrip.begin() + 32 * 16, truncated.begin()));
  for (int r = 0; r < 8; ++r)
    for (int x = 0; x < 16; ++x) {
      // U of pixel pair x in packed row n is byte 4x + 1 of that row. Output U row r averages
      // packed rows 2r and 2r + 1, and the U plane starts at offset 512 with 16 samples per row.
      const int u0 = packed[(2 * r) * 64 + 4 * x + 1], u1 = packed[(2 * r + 1) * 64 + 4 * x + 1];
      ASSERT_EQ(roundTrip[512 + r * 16 + x], (u0 + u1 + 1) >> 1);
      ASSERT_EQ(truncated[512 + r * 16 + x], (u0 + u1) >> 1);
    }
}

TEST(ColourSimd, SixBitRgbIsWithinTwoStepsOfTheTables) {
  std::mt19937 engine(3);
  Planar pic(32, 16);
  Randomise(pic, engine);
  const std::tuple<ConvertOutFn, ConvertOutFn, int> cases[] = {{sse2_for_mmx::Yv12ToRgb32, p::Yv12ToRgb32, 4},
                                                                {sse2_for_mmx::Yv12ToRgb24, p::Yv12ToRgb24, 3}};
  for (auto [simd, portable, bytes] : cases) {
    // Both buffers are sized for 4 bytes per pixel. For RGB24 the unwritten tails stay zero in
    // both and still compare equal.
    Bytes a(32 * 16 * 4), b(32 * 16 * 4);
    simd(a.data(), 32 * bytes, pic.y.data(), pic.u.data(), pic.v.data(), 32, 16, 32, 16, 1);
    portable(b.data(), 32 * bytes, pic.y.data(), pic.u.data(), pic.v.data(), 32, 16, 32, 16, 1);
    int worst = 0;
    for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
    EXPECT_LE(worst, 2);
  }
  // The 6-bit rule itself: Y 235, U = V = 128 gives (219 x 74) >> 6 = 253, not 254.
  // (The routine works on eight pixels per step.)
  u8 y[16], u[4], v[4];
  std::fill(std::begin(y), std::end(y), u8{235});
  std::fill(std::begin(u), std::end(u), u8{128});
  std::fill(std::begin(v), std::end(v), u8{128});
  u8 out[64] = {};
  // The arguments are output stride 32 (8 pixels x 4), luma stride 8, chroma stride 4, width 8 and
  // height 2, without flipping.
  sse2_for_mmx::Yv12ToRgb32(out, 32, y, u, v, 8, 4, 8, 2, 0);
  EXPECT_EQ(out[0], 253);
  // The fourth byte of each RGB32 pixel is expected to be 0.
  EXPECT_EQ(out[3], 0);
}

}  // namespace
}  // namespace dvr
