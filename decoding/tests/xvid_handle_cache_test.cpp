// An XviD decoder closed at a picture size serves the next open at that size: it is not allocated
// and cleared again, and shows the next stream exactly as a new decoder does.
#include "decoding/xvid_handle_cache.h"

#include <gtest/gtest.h>

#include <vector>

#include "decoding/xvid_decoder.h"
#include "tools/fixtures/media_encoder.h"

namespace dvr {
namespace {

using Picture = std::vector<std::uint8_t>;

std::vector<Picture> Records(const fixtures::EncodedVideo& video) {
  std::vector<Picture> records;
  for (const auto& p : video.pictures) records.push_back(p.data);
  return records;
}

std::vector<Picture> Shown(XvidDecoder& decoder, const std::vector<Picture>& records, int width, int height) {
  std::vector<Picture> shown;
  Picture frame(2 * std::size_t(width) * height, 0);
  for (const Picture& r : records)
    if (decoder.Decode(r, frame.data()).picture) shown.push_back(frame);
  return shown;
}

TEST(XvidHandleCache, AReopenAtTheSameSizeReusesTheClosedDecoderAndShowsTheSamePictures) {
  ReleaseCachedXvidHandles();
  const auto plain = fixtures::EncodeSyntheticVideo(fixtures::VideoCodec::Mpeg4Part2, 320, 240, 12, 6);
  // B-pictures: xvidcore holds a picture back and leaves low delay; the reused decoder must not.
  const auto bframes = fixtures::EncodeSyntheticVideo(fixtures::VideoCodec::Mpeg4Part2, 320, 240, 9, 12, 0, 1, 2);
  ASSERT_TRUE(plain.ok() && bframes.ok());

  // A new decoder's pictures (nothing is kept while it opens).
  XvidDecoder fresh(320, 240);
  ASSERT_TRUE(fresh.Open());
  const std::vector<Picture> expected = Shown(fresh, Records(plain), 320, 240);
  ASSERT_EQ(expected.size(), plain.pictures.size());

  const std::uint64_t reused = XvidHandlesReused();
  {
    XvidDecoder earlier(320, 240);
    ASSERT_TRUE(earlier.Open());
    ASSERT_FALSE(Shown(earlier, Records(bframes), 320, 240).empty());
  }
  XvidDecoder again(320, 240);
  ASSERT_TRUE(again.Open());
  EXPECT_EQ(XvidHandlesReused(), reused + 1);
  EXPECT_EQ(Shown(again, Records(plain), 320, 240), expected);

  // Another size opens a new decoder.
  XvidDecoder other(352, 288);
  ASSERT_TRUE(other.Open());
  EXPECT_EQ(XvidHandlesReused(), reused + 1);
}

// xvidcore keeps some of what a stream's own headers set for the streams after it (packed mode;
// after libavcodec's layer header, decoding that differs from a new decoder's): a decoder that read
// headers of its stream's own is not kept, and the next open shows the plain stream exactly as a new
// decoder does.
TEST(XvidHandleCache, ADecoderThatReadTheStreamsOwnHeadersIsNotKept) {
  ReleaseCachedXvidHandles();
  const auto plain = fixtures::EncodeSyntheticVideo(fixtures::VideoCodec::Mpeg4Part2, 320, 240, 12, 6);
  const auto bframes = fixtures::EncodeSyntheticVideo(fixtures::VideoCodec::Mpeg4Part2, 320, 240, 9, 12, 0, 1, 2);
  const auto packed = fixtures::EncodeLibxvidVideo(320, 240, 9, 2, true);
  ASSERT_TRUE(plain.ok() && bframes.ok() && packed.ok());
  XvidDecoder fresh(320, 240);
  ASSERT_TRUE(fresh.Open());
  const std::vector<Picture> expected = Shown(fresh, Records(plain), 320, 240);

  std::vector<Picture> withLayer = Records(bframes);
  withLayer.front().insert(withLayer.front().begin(), bframes.extradata.begin(), bframes.extradata.end());
  const struct {
    const char* what;
    std::vector<Picture> records;
  } cases[] = {{"libavcodec's layer header", withLayer}, {"libxvid's packed stream", Records(packed)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ReleaseCachedXvidHandles();
    {
      XvidDecoder earlier(320, 240);
      ASSERT_TRUE(earlier.Open());
      ASSERT_FALSE(Shown(earlier, c.records, 320, 240).empty());
    }
    const std::uint64_t reused = XvidHandlesReused();
    XvidDecoder again(320, 240);
    ASSERT_TRUE(again.Open());
    EXPECT_EQ(XvidHandlesReused(), reused);
    EXPECT_TRUE(Shown(again, Records(plain), 320, 240) == expected);
  }
}

TEST(XvidHandleCache, OnlyTheLastClosedAreKept) {
  ReleaseCachedXvidHandles();
  const int sizes[][2] = {{176, 144}, {320, 240}, {352, 288}};
  for (const auto& s : sizes) {
    XvidDecoder d(s[0], s[1]);
    ASSERT_TRUE(d.Open());
  }
  static_assert(kKeptHandles == 2);
  const std::uint64_t reused = XvidHandlesReused();
  XvidDecoder oldest(176, 144);  // destroyed when the third closed
  ASSERT_TRUE(oldest.Open());
  EXPECT_EQ(XvidHandlesReused(), reused);
  XvidDecoder latest(352, 288);
  ASSERT_TRUE(latest.Open());
  EXPECT_EQ(XvidHandlesReused(), reused + 1);
  ReleaseCachedXvidHandles();
  XvidDecoder released(320, 240);
  ASSERT_TRUE(released.Open());
  EXPECT_EQ(XvidHandlesReused(), reused + 1);
}

}  // namespace
}  // namespace dvr
