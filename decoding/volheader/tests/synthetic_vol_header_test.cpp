/*
 * Checks what MakeSyntheticVolHeader writes for each recorder size: a fixed 12-byte head, a
 * four-byte size field at offsets 12 to 15, and byte 16. It also checks that PatchVolDimensions
 * rewrites only that field. Every size IsAcceptablePictureSize refuses is refused by both
 * builders, and a refused patch leaves the header as it was. Yuy2FrameBytes gives two bytes per
 * pixel, or 0 for an odd width.
 */
#include "decoding/volheader/synthetic_vol_header.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "decoding/volheader/picture_size.h"

namespace dvr {
namespace {

// A picture size and the four bytes expected at offsets 12 to 15.
struct SizeCase {
  int width;
  int height;
  std::array<std::uint8_t, 4> field;
};

TEST(SyntheticVolHeader, SizeFieldForRecorderSizes) {
  const SizeCase cases[] = {
      {352, 288, {0xA8, 0x58, 0x21, 0x20}},
      {320, 240, {0xA8, 0x50, 0x20, 0xF0}},
      {704, 576, {0xA8, 0xB0, 0x22, 0x40}},
      {1920, 1080, {0xA9, 0xE0, 0x24, 0x38}},
  };
  const std::array<std::uint8_t, 12> head = {0x00, 0x00, 0x01, 0x01, 0x00, 0x00,
                                             0x01, 0x20, 0x00, 0x84, 0x40, 0x07};
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    const auto header = MakeSyntheticVolHeader(c.width, c.height);
    ASSERT_TRUE(header.has_value());
    EXPECT_TRUE(std::equal(head.begin(), head.end(), header->begin()));
    EXPECT_TRUE(std::equal(c.field.begin(), c.field.end(), header->begin() + 12));
    EXPECT_EQ((*header)[16], 0xA2);
  }
}

TEST(SyntheticVolHeader, PatchTouchesOnlyTheSizeField) {
  SyntheticVolHeader header;
  // The fill makes any write outside bytes 12 to 15 show up.
  header.fill(0x5A);
  ASSERT_TRUE(PatchVolDimensions(header, 704, 576));
  for (std::size_t i = 0; i < header.size(); ++i) {
    if (i >= 12 && i < 16) continue;
    EXPECT_EQ(header[i], 0x5A) << "byte " << i;
  }
  // The patch writes the same bytes 12 and 15 as the 704x576 row above.
  EXPECT_EQ(header[12], 0xA8);
  EXPECT_EQ(header[15], 0x40);
}

TEST(SyntheticVolHeader, RefusesSizesFromOutsideThatDoNotFit) {
  // Zero, negative and odd sides, and sides larger than those of 1920x1080.
  const std::pair<int, int> refused[] = {{0, 288},    {352, 0},     {-352, 288}, {353, 288},
                                         {352, 287},  {1922, 1080}, {1920, 1082}, {8192, 16},
                                         {1 << 20, 2}, {2, -2}};
  for (auto [w, h] : refused) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    EXPECT_FALSE(IsAcceptablePictureSize(w, h));
    EXPECT_FALSE(MakeSyntheticVolHeader(w, h).has_value());
    SyntheticVolHeader header{};
    // A marker byte in the size field shows that a refused patch writes nothing.
    header[12] = 0x11;
    EXPECT_FALSE(PatchVolDimensions(header, w, h));
    EXPECT_EQ(header[12], 0x11);  // left as it was
  }
  EXPECT_TRUE(MakeSyntheticVolHeader(2, 2).has_value());
  EXPECT_TRUE(MakeSyntheticVolHeader(352, 192).has_value());
  EXPECT_EQ(Yuy2FrameBytes(1920, 1080), 1920L * 1080 * 2);
  EXPECT_EQ(Yuy2FrameBytes(1921, 1080), 0);
}

}  // namespace
}  // namespace dvr
