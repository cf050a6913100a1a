// The display's YUY2 colour rule, worked out exactly: every luma and chroma value against the
// rule computed in whole hundred-thousandths, and the painter's scaled RGB32 form against the BGR
// form pixel by pixel.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "display/yuy2_to_bgr.h"

namespace dvr {
namespace {

// The rule truncated toward zero and limited to 0..255, in integers (C++ division truncates).
std::uint8_t Exact(long hundredThousandths) {
  const long v = hundredThousandths / 100000;
  return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// All 2^24 (y, u, v): one row of 256 pixels per (u, v), y across it, in both forms (BGR, and the
// painter's RGB32 from its tables). Floating point gets some of them wrong by one
// (Y - 0.34414 (-100) - 0.71414 (100) is exactly Y - 37).
TEST(ColourRule, EveryValueIsTheExactRule) {
  std::vector<std::uint8_t> row(2 * 256), bgr(3 * 256);
  std::vector<std::uint32_t> rgb(256);
  long wrong = 0;
  for (int u = 0; u < 256; ++u) {
    for (int v = 0; v < 256; ++v) {
      for (int y = 0; y < 256; y += 2) {
        row[2 * y + 0] = static_cast<std::uint8_t>(y);
        row[2 * y + 1] = static_cast<std::uint8_t>(u);
        row[2 * y + 2] = static_cast<std::uint8_t>(y + 1);
        row[2 * y + 3] = static_cast<std::uint8_t>(v);
      }
      ConvertYuy2ToBgr24(row.data(), 256, 1, bgr.data(), 3 * 256, false);
      ConvertYuy2ToRgb32Scaled(row.data(), 256, 1, reinterpret_cast<std::uint8_t*>(rgb.data()), 4 * 256, 256, 1);
      const long U = u - 128, V = v - 128;
      for (long y = 0; y < 256; ++y) {
        const std::uint8_t* p = &bgr[static_cast<std::size_t>(3 * y)];
        const std::uint8_t b = Exact(100000 * y + 177200 * U), g = Exact(100000 * y - 34414 * U - 71414 * V),
                           r = Exact(100000 * y + 140200 * V);
        wrong += p[0] != b;
        wrong += p[1] != g;
        wrong += p[2] != r;
        wrong += rgb[static_cast<std::size_t>(y)] != (0xFF000000u | std::uint32_t{r} << 16 | std::uint32_t{g} << 8 | b);
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

// A picture whose every pixel differs: drawn at its own size the painter's pixels are the BGR
// ones; drawn at other sizes each pixel is the source pixel nearest to its centre.
TEST(ColourRule, ThePaintersPixelsAreTheNearestSourcePixels) {
  constexpr int kW = 8, kH = 4;
  std::vector<std::uint8_t> yuy2(2 * kW * kH);
  for (int i = 0; i < kW * kH; ++i) {
    yuy2[static_cast<std::size_t>(2 * i)] = static_cast<std::uint8_t>(20 + 7 * i);            // Y
    yuy2[static_cast<std::size_t>(2 * i + 1)] = static_cast<std::uint8_t>(60 + 5 * i);        // U or V
  }
  std::vector<std::uint8_t> bgr(3 * kW * kH);
  ConvertYuy2ToBgr24(yuy2.data(), kW, kH, bgr.data(), 3 * kW, false);
  const struct {
    int w, h;
  } sizes[] = {{kW, kH}, {kW / 2, kH / 2}, {2 * kW, 3 * kH}, {5, 3}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(testing::Message() << s.w << "x" << s.h);
    std::vector<std::uint32_t> rgb(static_cast<std::size_t>(s.w * s.h + 1), 0xDEADBEEF);
    ConvertYuy2ToRgb32Scaled(yuy2.data(), kW, kH, reinterpret_cast<std::uint8_t*>(rgb.data()), 4 * s.w, s.w, s.h);
    for (int y = 0; y < s.h; ++y) {
      for (int x = 0; x < s.w; ++x) {
        const int sx = (2 * x + 1) * kW / (2 * s.w), sy = (2 * y + 1) * kH / (2 * s.h);
        const std::uint8_t* p = &bgr[static_cast<std::size_t>(3 * (sy * kW + sx))];
        const std::uint32_t want = 0xFF000000u | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
        EXPECT_EQ(rgb[static_cast<std::size_t>(y * s.w + x)], want) << x << "," << y;
      }
    }
    EXPECT_EQ(rgb.back(), 0xDEADBEEF) << "written past the picture";
  }
}

}  // namespace
}  // namespace dvr
