// The XviD decoder primed with our synthetic VOL header against the same stream decoded with the
// encoder's own VOL header, and against libavcodec's mpeg4 decoder.
#include "decoding/xvid_decoder.h"

#include <gtest/gtest.h>
#include <xvid.h>

#include <algorithm>
#include <random>
#include <vector>

#include "decoding/mp4codec/tests/mpeg4_test_streams.h"
#include "decoding/tests/reference_decode.h"
#include "decoding/tests/resident_memory.h"
#include "decoding/volheader/synthetic_vol_header.h"
#include "tools/fixtures/media_encoder.h"

namespace dvr {
namespace {

using testing_support::ResidentBytes;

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
    // Into a buffer far larger than any picture here, then the picture's rows.
    const std::size_t stride = 2 * static_cast<std::size_t>(width_) + 64;
    Picture wide(stride * (height_ + 16), 0);
    frame.output.csp = XVID_CSP_YUY2;
    frame.output.plane[0] = wide.data();
    frame.output.stride[0] = static_cast<int>(stride);
    xvid_dec_stats_t stats{};
    stats.version = XVID_VERSION;
    xvid_decore(handle_, XVID_DEC_DECODE, &frame, &stats);
    if (stats.type > 0) {
      for (int r = 0; r < height_; ++r) {
        std::copy_n(wide.begin() + static_cast<std::ptrdiff_t>(stride) * r, 2 * width_, out.begin() + 2 * width_ * r);
      }
    }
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
    decoder.Decode(r, frame.data()).status;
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

// Whether each reference picture appears among `shown`, in order (>= 40 dB); the index in `shown` of
// each, -1 where one is missing.
std::vector<int> FindInOrder(const std::vector<Picture>& reference, const std::vector<Picture>& shown) {
  std::vector<int> at;
  std::size_t k = 0;
  for (const Picture& r : reference) {
    while (k < shown.size() && testing_support::PsnrDb(shown[k], r) < 40.0) ++k;
    at.push_back(k < shown.size() ? static_cast<int>(k++) : -1);
  }
  return at;
}

// MPEG-4 streams with B-pictures (libavcodec's mpeg4 encoder) come in coding order and xvidcore holds
// its latest reference picture back until the next one is decoded. Behind their own layer header,
// which tells that B-pictures come, every picture is shown one reference picture late, in order;
// behind the synthetic header alone (low delay, as the recorders' streams) the first P-picture also
// shows early, before the B-pictures reveal themselves. Either way the picture held back at the
// end comes out at Drain, once: the last picture shown is the stream's last. A stream without
// B-pictures holds nothing back.
TEST(XvidDecoder, BPictureStreamsGiveTheirLastPictureAtTheEnd) {
  const auto b = fixtures::EncodeSyntheticVideo(fixtures::VideoCodec::Mpeg4Part2, 320, 240, 24, 12, 0, 1, 2);
  ASSERT_TRUE(b.ok()) << b.error;
  const Stream& plain = EncodedStream(320, 240);
  const struct {
    const char* what;
    const fixtures::EncodedVideo* video;  // null: the plain stream
    bool ownHeader;
    std::size_t extra;  // pictures shown beyond the stream's
  } cases[] = {
      {"B-pictures behind their own layer header", &b, true, 0},
      {"B-pictures behind the synthetic header", &b, false, 1},
      {"no B-pictures", nullptr, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Record> records;
    Record vol = plain.encoderVol;
    if (c.video) {
      for (const auto& p : c.video->pictures) records.push_back(p.data);
      vol = c.video->extradata;
    } else {
      records = plain.pictures;
    }
    const auto reference = testing_support::ReferenceDecode(AV_CODEC_ID_MPEG4, records, vol);
    ASSERT_EQ(reference.size(), records.size());
    if (c.ownHeader) records.front().insert(records.front().begin(), vol.begin(), vol.end());
    XvidDecoder decoder(320, 240);
    ASSERT_TRUE(decoder.Open());
    Picture frame(2 * 320 * 240, 0);
    std::vector<Picture> shown;
    for (const Record& r : records) {
      if (decoder.Decode(r, frame.data()).status > 0) shown.push_back(frame);
    }
    const std::size_t beforeDrain = shown.size();
    while (decoder.Drain(frame.data()).picture) shown.push_back(frame);
    EXPECT_EQ(shown.size() - beforeDrain, c.video ? 1u : 0u);
    EXPECT_EQ(shown.size(), reference.size() + c.extra);
    const std::vector<int> at = FindInOrder(reference, shown);
    for (std::size_t i = 0; i < at.size(); ++i) EXPECT_GE(at[i], 0) << "picture " << i << " never shown";
    ASSERT_FALSE(shown.empty());
    EXPECT_GE(testing_support::PsnrDb(shown.back(), reference.back()), 40.0) << "the last picture shown";
  }
}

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
  EXPECT_EQ(decoder.Decode(first, frame.data()).status, 1);  // an I picture
  EXPECT_EQ(frame, DecodeWithOurs(s, s.pictures).front());
}

TEST(XvidDecoder, BrokenPayloadsKeepTheLastPicture) {
  const Stream& s = EncodedStream(352, 288);
  XvidDecoder decoder(352, 288);
  ASSERT_TRUE(decoder.Open());
  Picture frame(2 * 352 * 288 + 64, 0x33);
  const Picture guard(64, 0x33);
  std::mt19937 rng(4);
  decoder.Decode(s.pictures[0], frame.data());
  const Picture first = frame;
  EXPECT_EQ(decoder.Decode({}, frame.data()).status, 0);
  EXPECT_FALSE(decoder.Decode(std::span<const std::uint8_t>(s.pictures[1].data(), 0), frame.data()).picture);
  EXPECT_EQ(frame, first);
  for (int round = 0; round < 50; ++round) {
    Record junk(1 + rng() % 4000);
    for (auto& b : junk) b = static_cast<std::uint8_t>(rng());
    if (round % 5 == 0) junk.insert(junk.begin(), {0, 0, 1, 0xB6});  // a VOP start code in front
    decoder.Decode(junk, frame.data());
    ASSERT_TRUE(std::equal(guard.begin(), guard.end(), frame.end() - 64));
  }
  // A truncated picture is no crash either.
  decoder.Decode(std::span<const std::uint8_t>(s.pictures[3]).first(s.pictures[3].size() / 2), frame.data());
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
  small.Decode(big.encoderVol, frame.data()).status;
  for (std::size_t i = 0; i < 4; ++i) {
    plain.Decode(big.pictures[i], full);
    EXPECT_GT(small.Decode(big.pictures[i], frame.data()).status, 0);
  }
  for (std::size_t i = 2 * 352 * 288; i < frame.size(); ++i) ASSERT_EQ(frame[i], 0x5A);
  for (int r = 0; r < 288; ++r) {
    ASSERT_TRUE(std::equal(full.begin() + r * 1408, full.begin() + r * 1408 + 704, frame.begin() + r * 704));
  }

  const Stream& little = EncodedStream(352, 288);
  XvidDecoder wide(704, 576);
  ASSERT_TRUE(wide.Open());
  Picture wideFrame(2 * 704 * 576, 0x5A);
  wide.Decode(little.encoderVol, wideFrame.data()).status;
  wide.Decode(little.pictures[0], wideFrame.data()).status;
  EXPECT_NE(wideFrame[0], 0x5A);
  EXPECT_EQ(wideFrame[2 * 704 * 300], 0x5A);
}

// A VOL header as a payload may carry one: our synthetic header with any 13-bit size written in and,
// when asked, the interlaced flag set.
Record VolHeader(int width, int height, bool interlaced = false) {
  auto header = MakeSyntheticVolHeader(16, 16);
  Record vol(header->begin(), header->end());
  const std::uint32_t field = 0xA8002000u | (static_cast<std::uint32_t>(width) << 14) | static_cast<std::uint32_t>(height);
  for (int i = 0; i < 4; ++i) vol[12 + i] = static_cast<std::uint8_t>(field >> (24 - 8 * i));
  if (interlaced) vol[16] |= 0x40;
  return vol;
}

Record Concat(Record a, const Record& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A Yuy2Frame of width x height followed by guard bytes that must stay as they are.
struct GuardedFrame {
  static constexpr std::size_t kGuard = 4096;
  GuardedFrame(int width, int height) : bytes(2 * static_cast<std::size_t>(width) * height), data(bytes + kGuard, 0x5A) {}
  std::uint8_t* frame() { return data.data(); }
  Picture Shown() const { return {data.begin(), data.begin() + static_cast<std::ptrdiff_t>(bytes)}; }
  bool GuardIntact() const {
    return std::all_of(data.begin() + static_cast<std::ptrdiff_t>(bytes), data.end(), [](std::uint8_t b) { return b == 0x5A; });
  }
  std::size_t bytes;
  std::vector<std::uint8_t> data;
};

// xvidcore converts whole macroblocks to YUY2: pictures narrower than 16 pixels or not a multiple of
// 16 high still come out in the caller's frame and nowhere else, with their own rows.
TEST(XvidDecoder, SizesOfPartMacroblocksStayInTheFrame) {
  for (auto [w, h] : {std::pair{8, 16}, std::pair{2, 932}, std::pair{40, 18}, std::pair{14, 2}}) {
    const Stream& s = EncodedStream(w, h);
    ASSERT_FALSE(s.pictures.empty()) << w << "x" << h;
    PlainXvid plain(w, h, s.encoderVol);
    Picture expected(2 * static_cast<std::size_t>(w) * h);
    XvidDecoder decoder(w, h);
    ASSERT_TRUE(decoder.Open()) << w << "x" << h;
    GuardedFrame frame(w, h);
    for (std::size_t i = 0; i < s.pictures.size(); ++i) {
      EXPECT_GT(plain.Decode(s.pictures[i], expected), 0);
      EXPECT_GT(decoder.Decode(s.pictures[i], frame.frame()).status, 0);
      ASSERT_TRUE(frame.GuardIntact()) << w << "x" << h << " picture " << i;
      ASSERT_EQ(frame.Shown(), expected) << w << "x" << h << " picture " << i;
    }
    // The key picture against libavcodec: the rows are the picture's own, not a stride's worth off.
    const auto theirs = testing_support::ReferenceDecode(AV_CODEC_ID_MPEG4, {s.pictures[0]}, s.encoderVol);
    ASSERT_EQ(theirs.size(), 1u);
    PlainXvid first(w, h, s.encoderVol);
    first.Decode(s.pictures[0], expected);
    EXPECT_GE(testing_support::PsnrDb(expected, theirs[0]), 40.0) << w << "x" << h;
  }
}

// An interlaced picture of 2 rows: xvidcore's interlaced conversion writes 4.
TEST(XvidDecoder, InterlacedPictureOfTwoRowsStaysInTheFrame) {
  const Stream& s = EncodedStream(16, 2);
  for (auto [w, h] : {std::pair{16, 2}, std::pair{32, 2}}) {
    XvidDecoder decoder(w, h);
    ASSERT_TRUE(decoder.Open());
    GuardedFrame frame(w, h);
    const Record payload = Concat(VolHeader(w, h, true), s.pictures[0]);
    decoder.Decode(payload, frame.frame()).status;
    EXPECT_NE(frame.Shown(), Picture(frame.bytes, 0x5A)) << w << "x" << h << ": a picture came out";
    EXPECT_TRUE(frame.GuardIntact()) << w << "x" << h;
  }
}

// A payload whose own VOL header names a size other than the recording's: the frame gets the part
// both share; a size no decoder takes is refused with its pictures, and a later header of a good
// size brings the pictures back.
TEST(XvidDecoder, PayloadVolOfAnotherSizeIsServedOrRefused) {
  const Stream& narrow = EncodedStream(8, 1000);
  const Record narrowVol = VolHeader(8, 1000);
  XvidDecoder alone(8, 1000);
  ASSERT_TRUE(alone.Open());
  GuardedFrame own(8, 1000);
  ASSERT_GT(alone.Decode(narrow.pictures[0], own.frame()).status, 0);

  XvidDecoder decoder(352, 288);
  ASSERT_TRUE(decoder.Open());
  GuardedFrame frame(352, 288);
  const Record payload = Concat(narrowVol, narrow.pictures[0]);
  EXPECT_EQ(decoder.Decode(payload, frame.frame()).status, 1);
  ASSERT_TRUE(frame.GuardIntact());
  const Picture got = frame.Shown();
  for (int r = 0; r < 288; ++r) {
    ASSERT_TRUE(std::equal(got.begin() + r * 704, got.begin() + r * 704 + 16, own.data.begin() + r * 16)) << "row " << r;
  }
  EXPECT_EQ(got[16], 0x5A);  // right of the stream's 8 columns: untouched

  const Stream& ours = EncodedStream(352, 288);
  for (const Record& refused : {VolHeader(8, 1200), VolHeader(9, 16), VolHeader(2048, 16)}) {
    GuardedFrame before(352, 288);
    const Record withPicture = Concat(refused, narrow.pictures[0]);
    EXPECT_EQ(decoder.Decode(withPicture, before.frame()).status, XVID_ERR_FORMAT);
    EXPECT_EQ(decoder.Decode(narrow.pictures[1], before.frame()).status,
              XVID_ERR_FORMAT);
    EXPECT_EQ(before.Shown(), Picture(before.bytes, 0x5A)) << "a refused size wrote a picture";
    EXPECT_TRUE(before.GuardIntact());
  }
  const Record back = Concat(VolHeader(352, 288), ours.pictures[0]);
  EXPECT_EQ(decoder.Decode(back, frame.frame()).status, 1);
  EXPECT_EQ(frame.Shown(), DecodeWithOurs(ours, ours.pictures).front());
}

// Payloads whose layer header names a size no recorder sends, or names none, are refused before
// xvidcore reads them (it would allocate its pictures for that size first): the refusal comes back,
// nothing is written, the process does not grow, the refused layer's pictures are refused too, and
// a layer header of the stream's size brings its pictures back.
TEST(XvidDecoder, HostileLayerHeadersAreRefusedBeforeXvidcoreAllocates) {
  const Stream& s = EncodedStream(352, 288);
  const auto expected = DecodeWithOurs(s, s.pictures);
  Record cut = VolHeader(1920, 1080);
  cut.resize(13);
  Record binaryShape = VolHeader(352, 288);
  binaryShape[10] |= 0x80;  // video_object_layer_shape 01
  struct Case {
    const char* what;
    Record header;
  };
  const Case cases[] = {
      {"8000 x 8000", VolHeader(8000, 8000)},
      {"8191 x 8191", VolHeader(8191, 8191)},
      {"1922 x 1080", VolHeader(1922, 1080)},
      {"1920 x 1088", VolHeader(1920, 1088)},
      {"odd sizes 353 x 289", VolHeader(353, 289)},
      {"cut before its size", cut},
      {"binary shape", binaryShape},
  };
  XvidDecoder decoder(352, 288);
  ASSERT_TRUE(decoder.Open());
  GuardedFrame frame(352, 288);
  ASSERT_EQ(decoder.Decode(s.pictures[0], frame.frame()).status, 1);
  const long before = ResidentBytes();
  const Record back = Concat(VolHeader(352, 288), s.pictures[0]);
  for (const Case& c : cases) {
    GuardedFrame refused(352, 288);
    const Record payload = Concat(c.header, s.pictures[1]);
    EXPECT_EQ(decoder.Decode(payload, refused.frame()).status, XVID_ERR_FORMAT)
        << c.what;
    EXPECT_EQ(decoder.Decode(s.pictures[2], refused.frame()).status,
              XVID_ERR_FORMAT)
        << c.what << ": a picture of the refused layer";
    EXPECT_EQ(refused.Shown(), Picture(refused.bytes, 0x5A)) << c.what << ": a refused payload wrote a picture";
    EXPECT_TRUE(refused.GuardIntact()) << c.what;
    EXPECT_LT(ResidentBytes() - before, 100L << 20) << c.what;
    EXPECT_EQ(decoder.Decode(back, frame.frame()).status, 1) << c.what;
    EXPECT_EQ(frame.Shown(), expected[0]) << c.what << ": the picture after a layer of the stream's size";
    EXPECT_TRUE(frame.GuardIntact()) << c.what;
  }
}

// xvidcore does not decode data partitioning: a stream whose layer header declares it is refused
// with its pictures, nothing written, where it would show garbage; the same stream without it
// decodes in step with libavcodec.
TEST(XvidDecoder, DataPartitionedLayerIsRefusedWithItsPictures) {
  for (const bool partitioned : {true, false}) {
    mp4test::EncodeOptions o;
    o.count = 4;
    o.speed = 2;
    if (partitioned) o.extraOptions = "data_partitioning=1";
    const mp4test::Stream s = mp4test::EncodeMpeg4(o);
    ASSERT_TRUE(s.error.empty()) << s.error;
    const std::vector<mp4test::Planar> reference = mp4test::ReferenceDecode(s);
    XvidDecoder decoder(352, 288);
    ASSERT_TRUE(decoder.Open());
    for (std::size_t i = 0; i < s.packets.size(); ++i) {
      GuardedFrame frame(352, 288);
      const int result = decoder.Decode(s.packets[i], frame.frame()).status;
      EXPECT_TRUE(frame.GuardIntact());
      if (partitioned) {
        EXPECT_EQ(result, XVID_ERR_FORMAT) << "picture " << i;
        EXPECT_EQ(frame.Shown(), Picture(frame.bytes, 0x5A)) << "picture " << i;
        continue;
      }
      ASSERT_GT(result, 0) << "picture " << i;
      // The luma of the packed picture against libavcodec's.
      mp4test::Planar luma;
      luma.y.resize(352 * 288);
      for (std::size_t k = 0; k < luma.y.size(); ++k) luma.y[k] = frame.data[2 * k];
      mp4test::Planar theirs;
      theirs.y = reference[i].y;
      EXPECT_GE(mp4test::PsnrDb(luma, theirs), 40.0) << "picture " << i;
    }
  }
}

TEST(XvidDecoder, RefusedSizesDoNotOpen) {
  for (auto [w, h] : {std::pair{0, 288}, std::pair{8192, 16}, std::pair{353, 288}, std::pair{1920, 1200}}) {
    XvidDecoder decoder(w, h);
    EXPECT_FALSE(decoder.Open());
    std::uint8_t out[4] = {};
    const std::uint8_t data[4] = {0, 0, 1, 0xB6};
    EXPECT_FALSE(decoder.Decode(data, out).picture);
  }
}

}  // namespace
}  // namespace dvr
