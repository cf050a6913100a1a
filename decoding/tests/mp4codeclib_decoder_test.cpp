// The registry's codec-library decoder (type 1) with the real MPEG-4 decoder behind it: its loop
// over stream headers and pictures, and pictures of other sizes than the caller's frame.
#include "decoding/mp4codeclib_decoder.h"

#include <gtest/gtest.h>

#include "decoding/decoder_registry.h"
#include "decoding/mp4codec/mpeg4_decoder.h"
#include "decoding/mp4codec/tests/mpeg4_hand_coded.h"
#include "decoding/mp4codec/tests/mpeg4_test_streams.h"
#include "decoding/tests/reference_decode.h"

namespace dvr {
namespace {

using mp4test::Bytes;

// libavcodec's pictures of the stream, as YUY2.
std::vector<Bytes> ReferenceYuy2(const mp4test::Stream& s) {
  std::vector<Bytes> out;
  for (const mp4test::Planar& p : mp4test::ReferenceDecode(s)) {
    Bytes yuy2(2 * static_cast<std::size_t>(p.width) * p.height);
    for (int r = 0; r < p.height; ++r)
      for (int c = 0; c < p.width; c += 2) {
        std::uint8_t* d = &yuy2[2 * (static_cast<std::size_t>(r) * p.width + c)];
        const std::size_t ci = static_cast<std::size_t>(r / 2) * (p.width / 2) + c / 2;
        d[0] = p.y[static_cast<std::size_t>(r) * p.width + c];
        d[1] = p.u[ci];
        d[2] = p.y[static_cast<std::size_t>(r) * p.width + c + 1];
        d[3] = p.v[ci];
      }
    out.push_back(std::move(yuy2));
  }
  return out;
}

mp4test::Stream Encode(int width, int height, int count) {
  mp4test::EncodeOptions o;
  o.width = width;
  o.height = height;
  o.count = count;
  o.keyInterval = 4;
  return mp4test::EncodeMpeg4(o);
}

// The stream headers in front of the first picture, cut off as a payload of their own.
std::size_t HeaderBytes(const Bytes& keyPicture) {
  for (std::size_t i = 0; i + 4 <= keyPicture.size(); ++i)
    if (keyPicture[i] == 0 && keyPicture[i + 1] == 0 && keyPicture[i + 2] == 1 && keyPicture[i + 3] == 0xB6) return i;
  return 0;
}

TEST(Mp4CodecLibDecoderTest, HeadersThenPicturesDecodeAsLibavcodecDoes) {
  const mp4test::Stream s = Encode(352, 288, 8);
  ASSERT_TRUE(s.error.empty()) << s.error;
  const auto reference = ReferenceYuy2(s);
  Mp4CodecLibDecoder decoder(352, 288);
  ASSERT_TRUE(decoder.Open());
  Bytes frame(2 * 352 * 288, 0x55);

  // Stream headers alone: consumed, nothing written.
  const std::size_t headers = HeaderBytes(s.packets[0]);
  ASSERT_GT(headers, 0u);
  const Bytes head(s.packets[0].begin(), s.packets[0].begin() + static_cast<std::ptrdiff_t>(headers));
  EXPECT_LT(decoder.Decode(head, frame.data()).status, 0);
  EXPECT_EQ(frame, Bytes(frame.size(), 0x55));

  // Whole payloads: headers and the picture in one call, then P pictures.
  for (std::size_t i = 0; i < s.packets.size(); ++i) {
    EXPECT_EQ(decoder.Decode(s.packets[i], frame.data()).status, 0) << i;
    EXPECT_GE(testing_support::PsnrDb(frame, reference[i]), 40.0) << "picture " << i;
  }
}

TEST(Mp4CodecLibDecoderTest, PredictedPictureBeforeAnyKeyPictureWritesNothing) {
  const mp4test::Stream s = Encode(352, 288, 3);
  Mp4CodecLibDecoder decoder(352, 288);
  ASSERT_TRUE(decoder.Open());
  Bytes frame(2 * 352 * 288, 0x55);
  const std::size_t headers = HeaderBytes(s.packets[0]);
  const Bytes head(s.packets[0].begin(), s.packets[0].begin() + static_cast<std::ptrdiff_t>(headers));
  decoder.Decode(head, frame.data()).status;
  EXPECT_LT(decoder.Decode(s.packets[1], frame.data()).status, 0);
  EXPECT_EQ(frame, Bytes(frame.size(), 0x55));
}

// A layer header in the stream may declare any size and the library allocates its pictures for it:
// one larger than a recorder's largest picture (here 1920 x 1088) is refused before anything is
// allocated or written. The pictures after it belong to the refused layer and are refused too,
// until a layer of an accepted size and its I-picture come.
TEST(Mp4CodecLibDecoderTest, LayersLargerThanARecordersPictureAreRefused) {
  const mp4test::Stream s = Encode(352, 288, 2);
  const mp4test::Stream big = Encode(1920, 1088, 1);
  ASSERT_TRUE(s.error.empty() && big.error.empty()) << s.error << big.error;
  const auto reference = ReferenceYuy2(s);
  Mp4CodecLibDecoder decoder(352, 288);
  ASSERT_TRUE(decoder.Open());
  Bytes frame(2 * 352 * 288, 0x55);
  ASSERT_EQ(decoder.Decode(s.packets[0], frame.data()).status, 0);
  Bytes untouched(frame.size(), 0x55);
  EXPECT_EQ(decoder.Decode(big.packets[0], untouched.data()).status,
            kMpeg4PictureTooLarge);
  EXPECT_EQ(untouched, Bytes(frame.size(), 0x55));
  EXPECT_EQ(decoder.Decode(s.packets[1], untouched.data()).status,
            kMpeg4NoPictureSize);
  EXPECT_EQ(untouched, Bytes(frame.size(), 0x55));
  EXPECT_EQ(decoder.Decode(s.packets[0], frame.data()).status, 0);
  EXPECT_GE(testing_support::PsnrDb(frame, reference[0]), 40.0);
}

// A stream larger or smaller than the caller's frame fills the overlap and never writes past it.
TEST(Mp4CodecLibDecoderTest, OtherStreamSizesFillTheOverlapOnly) {
  struct Case {
    int streamWidth, streamHeight;
  };
  for (const Case c : {Case{704, 576}, Case{176, 144}}) {
    const mp4test::Stream s = Encode(c.streamWidth, c.streamHeight, 2);
    const auto reference = ReferenceYuy2(s);
    Mp4CodecLibDecoder decoder(352, 288);
    ASSERT_TRUE(decoder.Open());
    Bytes frame(2 * 352 * 288 + 64, 0x55);
    ASSERT_EQ(decoder.Decode(s.packets[0], frame.data()).status, 0);
    const int w = std::min(352, c.streamWidth), h = std::min(288, c.streamHeight);
    for (int r = 0; r < h; ++r)
      ASSERT_TRUE(std::equal(frame.begin() + 2 * 352 * r, frame.begin() + 2 * 352 * r + 2 * w,
                             reference[0].begin() + 2 * static_cast<std::ptrdiff_t>(c.streamWidth) * r,
                             [](int a, int b) { return std::abs(a - b) <= 3; }))
          << c.streamWidth << " row " << r;
    for (std::size_t i = 2 * 352 * 288; i < frame.size(); ++i) ASSERT_EQ(frame[i], 0x55);
  }
}

// Each refusal of the library names its feature, on the layer's record and on every picture of the
// refused layer, until a layer is accepted; a P-picture before any layer (a stream joined between
// its headers) is refused for nothing, a key picture before any layer for the missing header.
TEST(Mp4CodecLibDecoderTest, RefusalsNameTheFeature) {
  using mp4test::handcoded::Headers;
  using mp4test::handcoded::Layer;
  using mp4test::handcoded::Vop;
  const struct {
    const char* what;
    void (*change)(Layer&);
    Refusal why;
  } cases[] = {
      {"quarter-pel", [](Layer& l) { l.verid = 2, l.quarter = 1; }, Refusal::kQuarterPel},
      {"interlaced", [](Layer& l) { l.interlaced = 1; }, Refusal::kInterlace},
      {"MPEG quantisation", [](Layer& l) { l.quantType = 1; }, Refusal::kMpegQuantisation},
      {"inter matrix", [](Layer& l) { l.quantType = 1, l.loadInter = 1; }, Refusal::kMpegQuantisation},
      {"data partitioning", [](Layer& l) { l.dataPartitioned = 1; }, Refusal::kDataPartitioning},
      {"static sprite", [](Layer& l) { l.sprite = 1; }, Refusal::kSprite},
      {"larger than 1920 x 1088", [](Layer& l) { l.width = 2048; }, Refusal::kPictureSize},
      {"OBMC", [](Layer& l) { l.obmcDisable = 0; }, Refusal::kStreamTool},
      {"binary shape", [](Layer& l) { l.shape = 1; }, Refusal::kStreamTool},
  };
  Bytes frame(2 * 352 * 288, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Mp4CodecLibDecoder decoder(352, 288);
    ASSERT_TRUE(decoder.Open());
    EXPECT_EQ(decoder.Decode(Vop(1), frame.data()).refused, Refusal::kNone);
    EXPECT_EQ(decoder.Decode(Vop(0), frame.data()).refused, Refusal::kNoStreamHeader);
    Layer l;
    c.change(l);
    Bytes record = Headers(l);
    const Bytes key = Vop(0);
    record.insert(record.end(), key.begin(), key.end());
    EXPECT_EQ(decoder.Decode(record, frame.data()).refused, c.why);
    for (const int type : {0, 1}) EXPECT_EQ(decoder.Decode(Vop(type), frame.data()).refused, c.why) << type;
    EXPECT_EQ(decoder.Decode(Headers(Layer{}), frame.data()).refused, Refusal::kNone);
    EXPECT_EQ(decoder.Decode(Vop(1), frame.data()).refused, Refusal::kNone);
  }
}

// A sprite picture of a global-motion layer is refused for itself; a B-picture, which the library
// does not decode, shows the picture before it again and names what was not shown.
TEST(Mp4CodecLibDecoderTest, SpriteAndBPicturesAreNamed) {
  using mp4test::handcoded::Headers;
  using mp4test::handcoded::Layer;
  using mp4test::handcoded::Vop;
  Bytes frame(2 * 352 * 288, 0);
  Mp4CodecLibDecoder gmc(352, 288);
  ASSERT_TRUE(gmc.Open());
  Layer l;
  l.verid = 2;
  l.sprite = 2;
  ASSERT_EQ(gmc.Decode(Headers(l), frame.data()).refused, Refusal::kNone);
  EXPECT_EQ(gmc.Decode(Vop(3), frame.data()).refused, Refusal::kSprite);
  EXPECT_EQ(gmc.Decode(Vop(1), frame.data()).refused, Refusal::kNone);

  const mp4test::Stream s = Encode(352, 288, 1);
  ASSERT_TRUE(s.error.empty()) << s.error;
  Mp4CodecLibDecoder decoder(352, 288);
  ASSERT_TRUE(decoder.Open());
  ASSERT_TRUE(decoder.Decode(s.packets[0], frame.data()).picture);
  const Bytes first = frame;
  std::fill(frame.begin(), frame.end(), 0);
  const DecodeResult b = decoder.Decode(Vop(2), frame.data());
  EXPECT_EQ(b.refused, Refusal::kBPictures);
  EXPECT_TRUE(b.picture);
  EXPECT_EQ(frame, first);
}

TEST(Mp4CodecLibDecoderTest, RegistryTypeOneOpensTheCodecLibrary) {
  InitVideoDecoding();
  const int slot = CreateDecoder(1, 352, 288);
  ASSERT_GE(slot, 0);
  const mp4test::Stream s = Encode(352, 288, 1);
  Bytes frame(2 * 352 * 288, 0);
  EXPECT_EQ(ProcessDecoderRegistry().Decode(slot, static_cast<int>(s.packets[0].size()), s.packets[0].data(),
                                            frame.data())
                .status,
            0);
  EXPECT_GE(testing_support::PsnrDb(frame, ReferenceYuy2(s)[0]), 40.0);
  DestroyDecoder(slot);
}

}  // namespace
}  // namespace dvr
