/*
 * Checks the YUV 4:2:0 to YUY2 converters. The SSE2 routines must give the portable routines'
 * bytes on random planes of many sizes, pads, strides, shifts and offsets, and also on large and
 * mid-size pictures written both into a frame new to the thread and into the frame written last.
 * Outputs go into GuardedBuffer so that any write outside the picture shows up, and inputs come
 * from RandomPlane, sized to what is read. Further tests pin the layout through the public entry
 * points: the Y U Y V order, chroma shared by a row pair, an odd last row left alone, shift and
 * offset examples, and no write at all for empty or negative sizes.
 */
#include "decoding/yuy2_conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace dvr {
namespace {

// An output buffer with guard bytes before and after: a write outside shows up as a changed guard.
class GuardedBuffer {
 public:
  // The whole vector, guards included, starts at the fill value, and then kGuard bytes at each end
  // are overwritten with kPattern. With the default fill, every byte of the picture area reads
  // 0xCD, which the tests below use to spot untouched bytes.
  explicit GuardedBuffer(std::size_t size, std::uint8_t fill = 0xCD) : bytes_(size + 2 * kGuard, fill) {
    std::fill_n(bytes_.begin(), kGuard, kPattern);
    std::fill_n(bytes_.end() - kGuard, kGuard, kPattern);
  }
  // data() and operator[] both index the picture area past the front guard, so index 0 is byte
  // kGuard of bytes_.
  std::uint8_t* data() { return bytes_.data() + kGuard; }
  std::uint8_t& operator[](std::size_t i) { return bytes_[kGuard + i]; }
  std::size_t size() const { return bytes_.size() - 2 * kGuard; }
  // Walks the 64 bytes at each end; any byte that is no longer kPattern means a write before or
  // after the picture area.
  bool GuardsIntact() const {
    for (std::size_t i = 0; i < kGuard; ++i) {
      if (bytes_[i] != kPattern || bytes_[bytes_.size() - 1 - i] != kPattern) return false;
    }
    return true;
  }
  // Compares the whole storage, guards and any misalign prefix included. Two buffers built with
  // the same size and fill therefore agree only if both routines wrote the same bytes in the same
  // places.
  bool SameContent(const GuardedBuffer& other) const { return bytes_ == other.bytes_; }

 private:
  static constexpr std::size_t kGuard = 64;
  static constexpr std::uint8_t kPattern = 0xA5;
  std::vector<std::uint8_t> bytes_;
};

// Input planes are separate allocations of exactly their size, so the sanitizer build sees any read
// past them.
std::unique_ptr<std::uint8_t[]> RandomPlane(std::size_t size, std::mt19937& rng) {
  // A zero size still allocates one byte, which the loop leaves unset. Every other byte takes the
  // low eight bits of one rng draw, so the contents follow from the seed and the call order.
  auto plane = std::make_unique<std::uint8_t[]>(size == 0 ? 1 : size);
  for (std::size_t i = 0; i < size; ++i) plane[i] = static_cast<std::uint8_t>(rng());
  return plane;
}

// Runs both twins into guarded outputs (`misalign` bytes into them) and compares.
template <typename Portable, typename Simd>
testing::AssertionResult TwinsAgree(std::size_t outSize, Portable portable, Simd simd, std::size_t misalign = 0) {
  // Both buffers get misalign spare bytes and both routines start that many bytes in. The skipped
  // bytes keep the fill and must match as well.
  GuardedBuffer a(outSize + misalign);
  GuardedBuffer b(outSize + misalign);
  portable(a.data() + misalign);
  simd(b.data() + misalign);
  // Guards are checked before content, so a stray write is reported as such rather than as a
  // difference between the routines.
  if (!a.GuardsIntact() || !b.GuardsIntact()) return testing::AssertionFailure() << "wrote outside the picture";
  if (!a.SameContent(b)) return testing::AssertionFailure() << "SSE2 and portable bytes differ";
  return testing::AssertionSuccess();
}

TEST(Yuy2Conversion, Sse2EqualsPortableOnRandomPlanes) {
  std::mt19937 rng(42);
  // The repeated zeros weight the draws toward no shift and no offset. The other values reach past
  // eight bits on both sides, and 40000 and -40000 lie outside the signed 16-bit range.
  const int shifts[] = {0, 0, 0, 1, 3, 8, 15, 16, 40, -1, -4, -15, -16, -100};
  const int offsets[] = {0, 0, 10, -10, 255, -300, 40000, -40000, 32767};
  for (int round = 0; round < 400; ++round) {
    const int width = 1 + static_cast<int>(rng() % 90);
    const int height = 1 + static_cast<int>(rng() % 21);
    const int lumaPad = static_cast<int>(rng() % 40);
    const int chromaPad = static_cast<int>(rng() % 24);
    // Only every third round adds up to 15 bytes of stride past 2 * width, so most rounds write
    // tightly packed rows.
    const int extraStride = round % 3 == 0 ? static_cast<int>(rng() % 16) : 0;
    const int dstStride = 2 * width + extraStride;
    const int shift = shifts[rng() % std::size(shifts)];
    const int offset = offsets[rng() % std::size(offsets)];
    SCOPED_TRACE(testing::Message() << width << "x" << height << " pads " << lumaPad << "/" << chromaPad
                                    << " shift " << shift << " offset " << offset);
    // Exactly the bytes the converter may read: the last row has no padding after it.
    const std::size_t ySize = static_cast<std::size_t>(height / 2 * 2 - 1 > 0 ? height / 2 * 2 - 1 : 0) *
                                  (width + lumaPad) + width;
    // Example: width 10, height 5, lumaPad 3 and chromaPad 2 read 3 * 13 + 10 = 49 luma bytes,
    // because only the two whole row pairs are read, and (2 - 1) * 7 + 5 = 12 bytes per chroma
    // plane. A height of 1 gives width luma bytes and no chroma bytes.
    const std::size_t cRows = height / 2;
    const std::size_t cSize = cRows == 0 ? 0 : (cRows - 1) * (width / 2 + chromaPad) + width / 2;
    auto y = RandomPlane(ySize, rng);
    auto u = RandomPlane(cSize, rng);
    auto v = RandomPlane(cSize, rng);
    // outSize covers every row, an odd last one included, so the stride tail and any row left
    // unwritten stay inside the compared area.
    const std::size_t outSize = static_cast<std::size_t>(height) * dstStride;
    ASSERT_TRUE(TwinsAgree(
        outSize,
        [&](std::uint8_t* out) {
          yuy2::ConvertPortable(out, dstStride, y.get(), u.get(), v.get(), lumaPad, chromaPad, width, height, shift,
                                offset);
        },
        [&](std::uint8_t* out) {
          yuy2::ConvertSse2(out, dstStride, y.get(), u.get(), v.get(), lumaPad, chromaPad, width, height, shift,
                            offset);
        }));
  }
}

// Here the planes are described by full strides instead of pads after each row. uvStride starts at
// (width + 1) / 2, so it is never below the chroma width.
TEST(Yuy2Conversion, FastAdjustSse2EqualsPortableOnRandomPlanes) {
  std::mt19937 rng(7);
  const int codes[] = {0, 0, 1, 4, 8, 9, 12, 23, 24, 40, -1, -9};
  const int offsets[] = {0, 0, 16, -16, 200, -200, 40000, -40000};
  for (int round = 0; round < 400; ++round) {
    const int width = 1 + static_cast<int>(rng() % 140);
    const int height = 1 + static_cast<int>(rng() % 21);
    const int yStride = width + static_cast<int>(rng() % 130);
    const int uvStride = (width + 1) / 2 + static_cast<int>(rng() % 66);
    const int dstStride = 2 * width;
    const int code = codes[rng() % std::size(codes)];
    const int offset = offsets[rng() % std::size(offsets)];
    SCOPED_TRACE(testing::Message() << width << "x" << height << " strides " << yStride << "/" << uvStride
                                    << " code " << code << " offset " << offset);
    const std::size_t rows = height / 2 * 2;
    // Example: width 9, height 5, yStride 20 and uvStride 7 give rows 4, then 3 * 20 + 9 = 69 luma
    // bytes and (2 - 1) * 7 + 4 = 11 chroma bytes. A height of 1 gives rows 0 and empty planes.
    const std::size_t ySize = rows == 0 ? 0 : (rows - 1) * yStride + width;
    const std::size_t cSize = rows == 0 ? 0 : (rows / 2 - 1) * uvStride + width / 2;
    auto y = RandomPlane(ySize, rng);
    auto u = RandomPlane(cSize, rng);
    auto v = RandomPlane(cSize, rng);
    const std::size_t outSize = static_cast<std::size_t>(height) * dstStride;
    ASSERT_TRUE(TwinsAgree(
        outSize,
        [&](std::uint8_t* out) {
          yuy2::FastAdjustPortable(out, dstStride, y.get(), u.get(), v.get(), yStride, uvStride, width, height, code,
                                   offset);
        },
        [&](std::uint8_t* out) {
          yuy2::FastAdjustSse2(out, dstStride, y.get(), u.get(), v.get(), yStride, uvStride, width, height, code,
                               offset);
        }));
  }
}

// Converts a tiny picture into two other frames, so that the next destination is new to this
// thread's converter.
void ConvertIntoTwoOtherFrames() {
  // A 16 x 2 picture at a destination stride of 32 fills each 64-byte frame exactly. Converting
  // into first and then into second leaves second as the thread's last destination.
  std::vector<std::uint8_t> y(16 * 2, 1), u(8, 2), v(8, 3), first(64), second(64);
  yuy2::ConvertSse2(first.data(), 32, y.data(), u.data(), v.data(), 0, 0, 16, 2, 0, 0);
  yuy2::ConvertSse2(second.data(), 32, y.data(), u.data(), v.data(), 0, 0, 16, 2, 0, 0);
}

// Picture sizes past the small ones take other store paths: a row at a time into a frame new to the
// thread; into the frame written last, around the caches for a large picture with aligned output
// rows, else in row pairs. Every path gives the portable routine's bytes and writes nothing outside
// the picture.
TEST(Yuy2Conversion, LargeAndMidSizePicturesGiveTheSameBytesOnEveryStorePath) {
  std::mt19937 rng(3);
  struct Case {
    int width, height, lumaPad, chromaPad;
  };
  // 1080p; D1; a width with a last step of 8 pixels and an odd height; a width with pixel pairs after
  // its last step of 8.
  for (const Case c : {Case{1920, 1080, 32, 16}, Case{704, 576, 0, 0}, Case{728, 577, 8, 4}, Case{1366, 768, 26, 13}}) {
    // These sizes span the full height of every plane plus padding, which is more than the
    // converter reads. The plane sizes are therefore not what this test checks; the stores are.
    const std::size_t lumaBytes = static_cast<std::size_t>(c.height) * (c.width + c.lumaPad);
    const std::size_t chromaBytes = static_cast<std::size_t>(c.height / 2) * (c.width / 2 + c.chromaPad);
    auto y = RandomPlane(lumaBytes, rng);
    auto u = RandomPlane(chromaBytes, rng);
    auto v = RandomPlane(chromaBytes, rng);
    const std::size_t outSize = 2 * static_cast<std::size_t>(c.width) * c.height;
    // Offsets of 0, 1 and 8 bytes into the buffer move where each output row starts relative to
    // the allocation.
    for (int misalign : {0, 1, 8}) {
      for (auto [shift, offset] : {std::pair{0, 0}, std::pair{1, -20}}) {
        GuardedBuffer expected(outSize + misalign), frame(outSize + misalign);
        yuy2::ConvertPortable(expected.data() + misalign, 2 * c.width, y.get(), u.get(), v.get(), c.lumaPad,
                              c.chromaPad, c.width, c.height, shift, offset);
        // This runs before the inner loop. The first pass then writes into a frame new to the
        // thread, and the second pass writes into the same frame, which is by then the one written
        // last.
        ConvertIntoTwoOtherFrames();
        for (const char* into : {"a new frame", "the frame written last"}) {
          SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " misalign " << misalign << " shift "
                                          << shift << " into " << into);
          // Refilling before each pass keeps the second pass from passing on bytes that the first
          // pass left behind.
          std::fill_n(frame.data(), outSize + misalign, std::uint8_t{0xCD});
          yuy2::ConvertSse2(frame.data() + misalign, 2 * c.width, y.get(), u.get(), v.get(), c.lumaPad, c.chromaPad,
                            c.width, c.height, shift, offset);
          ASSERT_TRUE(frame.GuardsIntact());
          ASSERT_TRUE(frame.SameContent(expected));
        }
      }
    }
  }
}

TEST(Yuy2Conversion, MidSizePicturesGiveTheSameBytesIntoANewFrameAndAgainIntoTheSame) {
  // A D1 picture goes a row at a time into a frame this thread has not just written, and in row
  // pairs into the frame it wrote last: two store paths, the same bytes.
  std::mt19937 rng(4);
  const int width = 704;
  const int height = 576;
  const std::size_t outSize = 2 * static_cast<std::size_t>(width) * height;
  GuardedBuffer expected(outSize), frame(outSize);
  // Each picture draws fresh planes and a fresh expected result. Only picture 0 reaches frame as a
  // new destination; pictures 1 and 2 reach it right after it was written, so the same frame is
  // compared on both paths.
  for (int picture = 0; picture < 3; ++picture) {
    SCOPED_TRACE(testing::Message() << "picture " << picture);
    auto y = RandomPlane(static_cast<std::size_t>(height) * width, rng);
    auto u = RandomPlane(static_cast<std::size_t>(height / 2) * (width / 2), rng);
    auto v = RandomPlane(static_cast<std::size_t>(height / 2) * (width / 2), rng);
    yuy2::ConvertPortable(expected.data(), 2 * width, y.get(), u.get(), v.get(), 0, 0, width, height, 0, 0);
    if (picture == 0) {  // another frame last: this one is new to the thread
      GuardedBuffer other(outSize);
      yuy2::ConvertSse2(other.data(), 2 * width, y.get(), u.get(), v.get(), 0, 0, width, height, 0, 0);
      GuardedBuffer third(outSize);
      yuy2::ConvertSse2(third.data(), 2 * width, y.get(), u.get(), v.get(), 0, 0, width, height, 0, 0);
    }
    yuy2::ConvertSse2(frame.data(), 2 * width, y.get(), u.get(), v.get(), 0, 0, width, height, 0, 0);
    ASSERT_TRUE(frame.GuardsIntact());
    ASSERT_TRUE(frame.SameContent(expected));
  }
}

// A width x height picture of constant planes, converted with the public entry point.
struct ConstantPicture {
  int width, height;
  std::vector<std::uint8_t> y, u, v;
  GuardedBuffer out;
  // The planes are tightly packed: pads 0, and strides of width for luma and width / 2 for chroma.
  // Chroma is sized for whole row pairs, and out holds 2 * w * h bytes plus its guards.
  ConstantPicture(int w, int h, std::uint8_t luma, std::uint8_t cb = 0x40, std::uint8_t cr = 0xC0)
      : width(w), height(h), y(w * h, luma), u((w / 2) * (h / 2), cb), v((w / 2) * (h / 2), cr), out(2 * w * h) {}
  void Convert(int shift = 0, int offset = 0) {
    ConvertYuv420ToYuy2(out.data(), 2 * width, y.data(), u.data(), v.data(), 0, 0, width, height, 0, shift, offset);
  }
  void FastAdjust(int code, int offset = 0) {
    ConvertYuv420ToYuy2FastAdjust(out.data(), 2 * width, y.data(), u.data(), v.data(), width, width / 2, width,
                                  height, 0, code, offset);
  }
};

// Every column is written, by both routines, also of widths that are not a multiple of 8 (the last
// pixel pairs after the steps of 8); an odd last row is left as it was.
TEST(Yuy2Conversion, WritesEveryColumnAndOnlyWholeRowPairs) {
  std::mt19937 rng(11);
  // Height 7 leaves row 6 outside every row pair. Width 20 leaves 4 pixels after its last step of
  // 8; 350, 1366 and 1918 each leave 6.
  const int height = 7;
  for (const int width : {2, 6, 20, 350, 1366, 1918}) {
    const std::size_t chroma = static_cast<std::size_t>(width / 2) * (height / 2);
    auto y = RandomPlane(static_cast<std::size_t>(width) * height, rng);
    auto u = RandomPlane(chroma, rng);
    auto v = RandomPlane(chroma, rng);
    for (const auto& [name, convert] :
         {std::pair{"portable", &yuy2::ConvertPortable}, std::pair{"SSE2", &yuy2::ConvertSse2}}) {
      for (const int offset : {0, -20}) {
        SCOPED_TRACE(testing::Message() << name << " width " << width << " offset " << offset);
        GuardedBuffer out(2 * static_cast<std::size_t>(width) * height);
        convert(out.data(), 2 * width, y.get(), u.get(), v.get(), 0, 0, width, height, 0, offset);
        ASSERT_TRUE(out.GuardsIntact());
        for (int row = 0; row < height; ++row) {
          for (int x = 0; x < width; ++x) {
            const std::size_t at = 2 * (static_cast<std::size_t>(row) * width + x);
            if (row == height - 1) {
              ASSERT_EQ(out[at], 0xCD) << "row " << row << " should keep its contents";
              continue;
            }
            // Example: at width 20, row 3 column 5 reads chroma sample 1 * 10 + 2 = 12. That
            // sample is shared by rows 2 and 3 and by columns 4 and 5; even columns carry U and
            // odd columns carry V.
            const std::size_t c = static_cast<std::size_t>(row / 2) * (width / 2) + x / 2;
            // With shift 0, the luma byte is the input plus the offset, clamped at 0. With offset
            // -20, any input under 20 becomes 0.
            ASSERT_EQ(out[at], std::max(0, y[static_cast<std::size_t>(row) * width + x] + offset))
                << "row " << row << " column " << x;
            ASSERT_EQ(out[at + 1], x % 2 ? v[c] : u[c]) << "row " << row << " column " << x;
          }
        }
      }
    }
  }
}

TEST(Yuy2Conversion, LumaShiftAndOffsetExamples) {
  struct Case {
    int shift, offset;
    std::uint8_t in, out;
  };
  // Traced: shift 1 doubles 200 to 400, clamped to 255. Shift -1 halves it to 100, and the offset
  // of 10 gives 110. Offset -300 clamps to 0. Shift 8 moves 1 to 256, clamped to 255. At shift 16,
  // only the offset of 7 is left in the result.
  const Case cases[] = {{1, 0, 200, 255}, {-1, 10, 200, 110}, {0, -300, 200, 0}, {0, 0, 200, 200},
                        {16, 7, 200, 7},  {-16, 0, 200, 0},   {8, 0, 1, 255},    {0, 70000, 3, 0}};  // 32767 + 3 wraps negative
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "shift " << c.shift << " offset " << c.offset);
    ConstantPicture pic(16, 2, c.in);
    pic.Convert(c.shift, c.offset);
    EXPECT_EQ(pic.out[0], c.out);
    EXPECT_EQ(pic.out[1], 0x40);  // chroma untouched
  }
}

TEST(Yuy2Conversion, FastAdjustShiftCodeExamples) {
  struct Case {
    int code, offset;
    std::uint8_t in, out;
  };
  // Traced: code 9 takes 200 to 100, code 1 takes 100 to 200, and code 0 leaves 77 as it is. Codes
  // -3 and 40 leave only the offset. Code 8 gives 255 for 100 but 0 for 200; these rows pin each
  // result as it stands.
  const Case cases[] = {{9, 0, 200, 100}, {8, 0, 100, 255}, {8, 0, 200, 0},  {0, 0, 77, 77},
                        {-3, 20, 200, 20}, {0, -300, 200, 0}, {40, 5, 200, 5}, {1, 0, 100, 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << c.code << " offset " << c.offset);
    // A width of 64 spans several steps of 8. Byte 254 is the luma of the last pixel of row 1, and
    // byte 3 is the first pair's V sample, Cr 0xC0.
    ConstantPicture pic(64, 2, c.in);
    pic.FastAdjust(c.code, c.offset);
    EXPECT_EQ(pic.out[0], c.out);
    EXPECT_EQ(pic.out[2 * 64 * 2 - 2], c.out);  // last pixel of the second row
    EXPECT_EQ(pic.out[3], 0xC0);
  }
}

TEST(Yuy2Conversion, BothRowsOfAPairShareTheirChromaSample) {
  // Luma counts up from 0, and U and V count up from 100 and 200, so each output byte shows which
  // sample it came from.
  std::vector<std::uint8_t> y(32 * 4), u(16 * 2), v(16 * 2);
  for (std::size_t i = 0; i < y.size(); ++i) y[i] = static_cast<std::uint8_t>(i);
  for (std::size_t i = 0; i < u.size(); ++i) {
    u[i] = static_cast<std::uint8_t>(100 + i);
    v[i] = static_cast<std::uint8_t>(200 + i);
  }
  std::vector<std::uint8_t> out(2 * 32 * 4);
  ConvertYuv420ToYuy2(out.data(), 64, y.data(), u.data(), v.data(), 0, 0, 32, 4, 0, 0, 0);
  for (int pair = 0; pair < 2; ++pair) {
    for (int j = 0; j < 16; ++j) {
      // Example: pair 1, j 3 puts top at 2 * 64 + 12 = 140, with Y samples 70 and 71, and bottom
      // at 204, with Y sample 102. Both rows carry U and V sample 19.
      const std::uint8_t* top = &out[(2 * pair) * 64 + 4 * j];
      const std::uint8_t* bottom = top + 64;
      EXPECT_EQ(top[0], y[2 * pair * 32 + 2 * j]);
      EXPECT_EQ(top[2], y[2 * pair * 32 + 2 * j + 1]);
      EXPECT_EQ(bottom[0], y[(2 * pair + 1) * 32 + 2 * j]);
      EXPECT_EQ(top[1], u[pair * 16 + j]);
      EXPECT_EQ(top[3], v[pair * 16 + j]);
      EXPECT_EQ(bottom[1], top[1]);
      EXPECT_EQ(bottom[3], top[3]);
    }
  }
}

TEST(Yuy2Conversion, NothingHappensForEmptyOrNegativeSizes) {
  GuardedBuffer out(64);
  const std::uint8_t plane[16] = {};
  // Width 0, height 0, negative sizes and a height of 1, which has no whole row pair, must each
  // leave the output alone for both entry points. Afterwards all 64 bytes must still read 0xCD.
  for (auto [w, h] : {std::pair{0, 4}, std::pair{16, 0}, std::pair{-16, 4}, std::pair{16, -2}, std::pair{16, 1}}) {
    ConvertYuv420ToYuy2(out.data(), 32, plane, plane, plane, 0, 0, w, h, 0, 0, 0);
    ConvertYuv420ToYuy2FastAdjust(out.data(), 32, plane, plane, plane, 16, 8, w, h, 0, 0, 0);
  }
  EXPECT_TRUE(out.GuardsIntact());
  for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], 0xCD);
}

}  // namespace
}  // namespace dvr
