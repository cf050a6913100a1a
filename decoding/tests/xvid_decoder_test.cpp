// The XviD decoder primed with our synthetic VOL header against the same stream decoded with the
// encoder's own VOL header, and against libavcodec's mpeg4 decoder.
#include "decoding/xvid_decoder.h"

#include <gtest/gtest.h>
#include <xvid.h>

#include <random>
#include <vector>

#include "decoding/tests/reference_decode.h"
#include "tools/fixtures/media_encoder.h"

namespace dvr {
namespace {

using testing_support::Picture;
using Record = std::vector<std::uint8_t>;

struct Stream {
  int width = 0;
  int height = 0;
  std::vector<Record> pictures;
  Record encoderVol;  // the encoder's own header (its global header)
};

const Stream& EncodedStream(int width, int height) {
  static std::vector<std::unique_ptr<Stream>> cache;
  for (const auto& s : cache) {
    if (s->width == width && s->height == height) return *s;
  }
  auto s = std::make_unique<Stream>();
  s->width = width;
  s->height = height;
  const auto encoded = fixtures::EncodeSyntheticVideo(fixtures::VideoCodec::Mpeg4Part2, width, height, 18, 6);
  EXPECT_TRUE(encoded.ok()) << encoded.error;
  for (const auto& p : encoded.pictures) s->pictures.push_back(p.data);
  s->encoderVol = encoded.extradata;
  cache.push_back(std::move(s));
  return *cache.back();
}

// xvidcore driven directly, primed with the encoder's own header: one picture per call.
class PlainXvid {
 public:
  PlainXvid(int width, int height, const Record& vol) : width_(width), height_(height) {
    xvid_gbl_init_t init{};
    init.version = XVID_VERSION;
    xvid_global(nullptr, XVID_GBL_INIT, &init, nullptr);
    xvid_dec_create_t create{};
    create.version = XVID_VERSION;
    xvid_decore(nullptr, XVID_DEC_CREATE, &create, nullptr);
    handle_ = create.handle;
    Picture scratch(2 * static_cast<std::size_t>(width) * height);
    Decode(vol, scratch);
  }
  ~PlainXvid() {
    if (handle_) xvid_decore(handle_, XVID_DEC_DESTROY, nullptr, nullptr);
  }
  int Decode(const Record& data, Picture& out) {
    Record padded = data;
    padded.resize(data.size() + 64, 0);
    xvid_dec_frame_t frame{};
    frame.version = XVID_VERSION;
    frame.bitstream = padded.data();
    frame.length = static_cast<int>(data.size());
    frame.output.csp = XVID_CSP_YUY2;
    frame.output.plane[0] = out.data();
    frame.output.stride[0] = 2 * width_;
    xvid_dec_stats_t stats{};
    stats.version = XVID_VERSION;
    xvid_decore(handle_, XVID_DEC_DECODE, &frame, &stats);
    return stats.type;
  }
  bool ok() const { return handle_ != nullptr; }

 private:
  void* handle_ = nullptr;
  int width_;
  int height_;
};

std::vector<Picture> DecodeWithOurs(const Stream& s, const std::vector<Record>& records) {
  XvidDecoder decoder(s.width, s.height);
  EXPECT_TRUE(decoder.Open());
  std::vector<Picture> out;
  Picture frame(2 * static_cast<std::size_t>(s.width) * s.height, 0);
  for (const auto& r : records) {
    decoder.Decode(r.data(), frame.data(), static_cast<int>(r.size()));
    out.push_back(frame);
  }
  return out;
}

class XvidSizes : public testing::TestWithParam<std::pair<int, int>> {};

TEST_P(XvidSizes, SyntheticHeaderDecodesLikeTheEncodersOwn) {
  const auto [w, h] = GetParam();
  const Stream& s = EncodedStream(w, h);
  ASSERT_FALSE(s.encoderVol.empty());
  const auto ours = DecodeWithOurs(s, s.pictures);
  PlainXvid plain(w, h, s.encoderVol);
  ASSERT_TRUE(plain.ok());
  Picture frame(2 * static_cast<std::size_t>(w) * h, 0);
  for (std::size_t i = 0; i < s.pictures.size(); ++i) {
    EXPECT_GT(plain.Decode(s.pictures[i], frame), 0) << "picture " << i;
    ASSERT_EQ(ours[i], frame) << "picture " << i;
  }
}

TEST_P(XvidSizes, AtLeast40DbAgainstLibavcodec) {
  const auto [w, h] = GetParam();
  const Stream& s = EncodedStream(w, h);
  const auto ours = DecodeWithOurs(s, s.pictures);
  const auto theirs = testing_support::ReferenceDecode(AV_CODEC_ID_MPEG4, s.pictures, s.encoderVol);
  ASSERT_EQ(theirs.size(), ours.size());
  for (std::size_t i = 0; i < ours.size(); ++i) {
    EXPECT_GE(testing_support::PsnrDb(ours[i], theirs[i]), 40.0) << "picture " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, XvidSizes,
                         testing::Values(std::pair{352, 288}, std::pair{704, 576}, std::pair{320, 240}),
                         [](const auto& info) {
                           return std::to_string(info.param.first) + "x" + std::to_string(info.param.second);
                         });

TEST(XvidDecoder, WholePayloadIsDecodedWhenItHoldsTwoPictures) {
  const Stream& s = EncodedStream(352, 288);
  const auto single = DecodeWithOurs(s, s.pictures);
  std::vector<Record> pairs;
  for (std::size_t i = 0; i + 1 < s.pictures.size(); i += 2) {
    Record r = s.pictures[i];
    r.insert(r.end(), s.pictures[i + 1].begin(), s.pictures[i + 1].end());
    pairs.push_back(r);
  }
  const auto paired = DecodeWithOurs(s, pairs);
  for (std::size_t k = 0; k < paired.size(); ++k) ASSERT_EQ(paired[k], single[2 * k + 1]) << "record " << k;
}

TEST(XvidDecoder, HeaderAndPictureInOnePayload) {
  // The encoder's own header in front of the first picture: read, then the picture is written.
  const Stream& s = EncodedStream(352, 288);
  XvidDecoder decoder(352, 288);
  ASSERT_TRUE(decoder.Open());
  Record first = s.encoderVol;
  first.insert(first.end(), s.pictures[0].begin(), s.pictures[0].end());
  Picture frame(2 * 352 * 288, 0x33);
  EXPECT_EQ(decoder.Decode(first.data(), frame.data(), static_cast<int>(first.size())), 1);  // an I picture
  EXPECT_EQ(frame, DecodeWithOurs(s, s.pictures).front());
}

TEST(XvidDecoder, BrokenPayloadsKeepTheLastPicture) {
  const Stream& s = EncodedStream(352, 288);
  XvidDecoder decoder(352, 288);
  ASSERT_TRUE(decoder.Open());
  Picture frame(2 * 352 * 288 + 64, 0x33);
  const Picture guard(64, 0x33);
  std::mt19937 rng(4);
  decoder.Decode(s.pictures[0].data(), frame.data(), static_cast<int>(s.pictures[0].size()));
  const Picture first = frame;
  EXPECT_EQ(decoder.Decode(nullptr, frame.data(), 100), 0);
  EXPECT_EQ(decoder.Decode(s.pictures[1].data(), frame.data(), 0), 0);
  EXPECT_EQ(decoder.Decode(s.pictures[1].data(), frame.data(), -7), 0);
  EXPECT_EQ(frame, first);
  for (int round = 0; round < 50; ++round) {
    Record junk(1 + rng() % 4000);
    for (auto& b : junk) b = static_cast<std::uint8_t>(rng());
    if (round % 5 == 0) junk.insert(junk.begin(), {0, 0, 1, 0xB6});  // a VOP start code in front
    decoder.Decode(junk.data(), frame.data(), static_cast<int>(junk.size()));
    ASSERT_TRUE(std::equal(guard.begin(), guard.end(), frame.end() - 64));
  }
  // A truncated picture is no crash either.
  decoder.Decode(s.pictures[3].data(), frame.data(), static_cast<int>(s.pictures[3].size() / 2));
  EXPECT_TRUE(std::equal(guard.begin(), guard.end(), frame.end() - 64));
}

TEST(XvidDecoder, StreamOfAnotherSizeIsCutToTheFrame) {
  // A 704 x 576 stream carrying its own header, decoded by a 352 x 288 decoder: the frame gets the
  // top-left corner, nothing is written past it; and the other way round.
  const Stream& big = EncodedStream(704, 576);
  PlainXvid plain(704, 576, big.encoderVol);
  Picture full(2 * 704 * 576);
  XvidDecoder small(352, 288);
  ASSERT_TRUE(small.Open());
  Picture frame(2 * 352 * 288 + 4096, 0x5A);
  small.Decode(big.encoderVol.data(), frame.data(), static_cast<int>(big.encoderVol.size()));
  for (std::size_t i = 0; i < 4; ++i) {
    plain.Decode(big.pictures[i], full);
    EXPECT_GT(small.Decode(big.pictures[i].data(), frame.data(), static_cast<int>(big.pictures[i].size())), 0);
  }
  for (std::size_t i = 2 * 352 * 288; i < frame.size(); ++i) ASSERT_EQ(frame[i], 0x5A);
  for (int r = 0; r < 288; ++r) {
    ASSERT_TRUE(std::equal(full.begin() + r * 1408, full.begin() + r * 1408 + 704, frame.begin() + r * 704));
  }

  const Stream& little = EncodedStream(352, 288);
  XvidDecoder wide(704, 576);
  ASSERT_TRUE(wide.Open());
  Picture wideFrame(2 * 704 * 576, 0x5A);
  wide.Decode(little.encoderVol.data(), wideFrame.data(), static_cast<int>(little.encoderVol.size()));
  wide.Decode(little.pictures[0].data(), wideFrame.data(), static_cast<int>(little.pictures[0].size()));
  EXPECT_NE(wideFrame[0], 0x5A);
  EXPECT_EQ(wideFrame[2 * 704 * 300], 0x5A);
}

TEST(XvidDecoder, RefusedSizesDoNotOpen) {
  for (auto [w, h] : {std::pair{0, 288}, std::pair{8192, 16}, std::pair{353, 288}, std::pair{1920, 1200}}) {
    XvidDecoder decoder(w, h);
    EXPECT_FALSE(decoder.Open());
    std::uint8_t out[4] = {};
    const std::uint8_t data[4] = {0, 0, 1, 0xB6};
    EXPECT_EQ(decoder.Decode(data, out, 4), 0);
  }
}

}  // namespace
}  // namespace dvr
