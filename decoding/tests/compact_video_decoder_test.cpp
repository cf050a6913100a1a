// The compact decoder behind the one decoder interface, as the players open it: a seek (Reset)
// forgets the old place, so no picture of it is written before an intra picture of the new place.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "decoding/compact/testing/compact_stream_writer.h"
#include "decoding/video_decoder.h"

namespace dvr {
namespace {

using namespace compactwriter;

TEST(CompactVideoDecoder, AfterResetNothingOfTheOldPlaceIsWrittenBeforeAnIntraPicture) {
  constexpr int kWidth = 48, kHeight = 32;
  auto decoder = MakeVideoDecoder(VideoCodec::kCompact, kWidth, kHeight);
  ASSERT_TRUE(decoder->Open());
  const std::vector<std::uint8_t> untouched(static_cast<std::size_t>(Yuy2FrameBytes(kWidth, kHeight)), 0xAB);
  std::vector<std::uint8_t> old = untouched;
  ASSERT_TRUE(decoder->Decode(SyntheticCompactPicture(kWidth, kHeight, 0, 4), old.data()).picture);
  ASSERT_TRUE(decoder->Decode(SyntheticCompactPicture(kWidth, kHeight, 1, 4), old.data()).picture);

  decoder->Reset();
  std::vector<std::uint8_t> out = untouched;
  EXPECT_FALSE(decoder->WritePicture(out.data()).picture);
  // A predicted picture can only repeat or move the old place's picture.
  EXPECT_FALSE(decoder->Decode(WritePicture(Uniform(true, 1, 6, Macroblock{.mode = -1})), out.data()).picture);
  EXPECT_FALSE(decoder->WritePicture(out.data()).picture);
  EXPECT_EQ(out, untouched);

  // The new place's intra picture is written, then its predicted pictures.
  ASSERT_TRUE(decoder->Decode(SyntheticCompactPicture(kWidth, kHeight, 4, 4), out.data()).picture);
  EXPECT_NE(out, untouched);
  EXPECT_NE(out, old);
  EXPECT_TRUE(decoder->Decode(SyntheticCompactPicture(kWidth, kHeight, 5, 4), out.data()).picture);
  EXPECT_TRUE(decoder->WritePicture(out.data()).picture);
}

}  // namespace
}  // namespace dvr
