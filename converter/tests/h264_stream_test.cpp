#include <gtest/gtest.h>

#include "converter/h264_stream.h"

namespace dvr::converter {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A key picture as the recorder sends it: 4-byte start codes, SPS (High profile), PPS, an IDR slice
// with a 3-byte start code and the zero padding some encoders leave.
const Bytes kKeyPicture = {0x00, 0x00, 0x00, 0x01, 0x67, 0x64, 0x00, 0x1E, 0xAC, 0xD9,  // SPS
                           0x00, 0x00, 0x00, 0x01, 0x68, 0xEB, 0xE3, 0xCB,              // PPS
                           0x00, 0x00, 0x01, 0x65, 0x88, 0x84, 0x21, 0x00, 0x00};       // IDR slice + padding

TEST(H264Stream, FindsTheParameterSetsOfAKeyPicture) {
  const auto sets = FindH264ParameterSets(kKeyPicture);
  ASSERT_TRUE(sets);
  EXPECT_EQ(sets->sps, (Bytes{0x67, 0x64, 0x00, 0x1E, 0xAC, 0xD9}));
  EXPECT_EQ(sets->pps, (Bytes{0x68, 0xEB, 0xE3, 0xCB}));
  EXPECT_EQ(MakeAvcDecoderConfiguration(*sets),
            (Bytes{0x01, 0x64, 0x00, 0x1E, 0xFF, 0xE1, 0x00, 0x06, 0x67, 0x64, 0x00, 0x1E, 0xAC, 0xD9, 0x01, 0x00,
                   0x04, 0x68, 0xEB, 0xE3, 0xCB}));
}

TEST(H264Stream, MpegFourPicturesAndPartialSetsAreNotH264) {
  const Bytes cases[] = {
      {0x00, 0x00, 0x01, 0xB6, 0x10, 0x60, 0xB1, 0x82},                           // a VOP
      {0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x20, 0x00, 0x84, 0x40, 0x07},   // VO and VOL headers
      {0x00, 0x00, 0x01, 0x27, 0x11, 0x22, 0x33, 0x00, 0x00, 0x01, 0x28, 0x44},   // VOL ids 7 and 8
      {0x00, 0x00, 0x00, 0x01, 0x67, 0x64, 0x00, 0x1E, 0xAC},                     // SPS without PPS
      {0x00, 0x00, 0x00, 0x01, 0x41, 0x9A, 0x02},                                 // a P slice alone
      {},
  };
  for (const Bytes& picture : cases) EXPECT_FALSE(FindH264ParameterSets(picture)) << picture.size();
}

TEST(H264Stream, StartCodesBecomeLengths) {
  Bytes out;
  Bytes picture = {0xFF, 0xEE};  // bytes before the first start code are not a NAL unit
  picture.insert(picture.end(), kKeyPicture.begin(), kKeyPicture.end());
  AnnexBToLengthPrefixed(picture, out);
  EXPECT_EQ(out, (Bytes{0, 0, 0, 6, 0x67, 0x64, 0x00, 0x1E, 0xAC, 0xD9, 0, 0, 0, 4, 0x68, 0xEB, 0xE3, 0xCB, 0, 0, 0,
                        4, 0x65, 0x88, 0x84, 0x21}));
  EXPECT_LE(out.size(), LengthPrefixedCapacity(picture.size()));
  // The worst case: one-byte NAL units behind 3-byte start codes.
  const Bytes tiny = {0, 0, 1, 0x09, 0, 0, 1, 0x09, 0, 0, 1, 0x09};
  AnnexBToLengthPrefixed(tiny, out);
  EXPECT_EQ(out.size(), 15u);
  EXPECT_LE(out.size(), LengthPrefixedCapacity(tiny.size()));
  AnnexBToLengthPrefixed(Bytes{1, 2, 3}, out);
  EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace dvr::converter
