// The player's XviD output stage: its luma level rules, and its pictures against xvidcore's own YUY2
// output of the same stream at the picture sizes recorders send.
#include <gtest/gtest.h>
#include <xvid.h>

#include <cstring>
#include <vector>

#include "decoding/volheader/synthetic_vol_header.h"
#include "decoding/yuy2_conversion.h"
#include "decoding/mp4codec/tests/mpeg4_test_streams.h"
#include "decoding/xvid_decoder.h"
#include "decoding/xvid_output_stage.h"
#include "tools/fixtures/media_encoder.h"

namespace dvr {
namespace {

TEST(PlayerXvidOutputStageTest, LumaShiftOfSelector) {
  const struct {
    int selector;
    int shift;
    int code;
  } cases[] = {
      {0, -1, 9},  {1, 0, 0},    {2, 1, 1},    {3, 1, 1},      {4, 2, 2},   {255, 7, 7},
      {256, 7, 7}, {-1, 0, 0},   {-4, -2, 10}, {-255, -7, 15}, {-999, -7, 15},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PlayerLumaShift(c.selector), c.shift) << c.selector;
    EXPECT_EQ(PlayerLumaShiftCode(PlayerLumaShift(c.selector)), c.code) << c.selector;
  }
}

// A 64 x 4 picture with a luma ramp and a border around it, as xvidcore lays its planes out.
struct BorderedPicture {
  static constexpr int kWidth = 64, kHeight = 4, kEdge = 32;
  int yStride = kWidth + 2 * kEdge, uvStride = kWidth / 2 + kEdge;
  std::vector<std::uint8_t> y, u, v;
  BorderedPicture() : y(yStride * (kHeight + 2), 0xEE), u(uvStride * 4, 0xEE), v(uvStride * 4, 0xEE) {
    for (int r = 0; r < kHeight; ++r)
      for (int c = 0; c < kWidth; ++c) y[(r + 1) * yStride + kEdge + c] = std::uint8_t(60 + c);
    for (int r = 0; r < kHeight / 2; ++r)
      for (int c = 0; c < kWidth / 2; ++c) {
        u[(r + 1) * uvStride + kEdge / 2 + c] = std::uint8_t(10 + c);
        v[(r + 1) * uvStride + kEdge / 2 + c] = std::uint8_t(200 - c);
      }
  }
  XvidPlanes planes() const {
    return {y.data() + yStride + kEdge, u.data() + uvStride + kEdge / 2, v.data() + uvStride + kEdge / 2, yStride,
            uvStride};
  }
};

TEST(PlayerXvidOutputStageTest, SelectorAndOffsetScaleLumaOnly) {
  const BorderedPicture pic;
  const struct {
    int selector;
    int offset;
    int (*luma)(int);
  } cases[] = {
      {1, 0, [](int y) { return y; }},
      {2, 0, [](int y) { return std::min(255, 2 * y); }},
      {0, 0, [](int y) { return y / 2; }},
      {1, 10, [](int y) { return y + 10; }},
      {0, -40, [](int y) { return std::max(0, y / 2 - 40); }},
  };
  for (PlayerYuy2Variant variant : {PlayerYuy2Variant::Portable, PlayerYuy2Variant::Sse2}) {
    for (const auto& c : cases) {
      // One spare row each side: nothing outside the picture's rows is written.
      std::vector<std::uint8_t> out(2 * 64 * (BorderedPicture::kHeight + 2), 0x55);
      FinishPlayerXvidPicture(pic.planes(), 64, BorderedPicture::kHeight, out.data() + 128, 128, c.selector, c.offset,
                              PlayerYuy2RoutineFor(variant));
      for (int i = 0; i < 128; ++i) {
        ASSERT_EQ(out[i], 0x55);
        ASSERT_EQ(out[out.size() - 1 - i], 0x55);
      }
      for (int r = 0; r < BorderedPicture::kHeight; ++r)
        for (int x = 0; x < 64; ++x) {
          const std::uint8_t* px = out.data() + 128 * (r + 1) + 2 * x;
          ASSERT_EQ(px[0], c.luma(60 + x)) << "selector " << c.selector << " offset " << c.offset << " x " << x;
          ASSERT_EQ(px[1], (x % 2 == 0) ? 10 + x / 2 : 200 - x / 2) << "chroma passes unchanged";
        }
    }
  }
}

// One xvidcore decoder primed with the synthetic VOL header, asked for the given output.
class XvidRun {
 public:
  XvidRun(int w, int h)
      : stride_((w + 15) & ~15), y_(stride_ * ((h + 15) & ~15)), u_(y_.size() / 4), v_(y_.size() / 4) {
    InitPlayerXvidCore();
    xvid_dec_create_t create{};
    create.version = XVID_VERSION;
    xvid_decore(nullptr, XVID_DEC_CREATE, &create, nullptr);
    handle_ = create.handle;
    auto vol = MakeSyntheticVolHeader(w, h);
    xvid_dec_frame_t f{};
    f.version = XVID_VERSION;
    f.general = XVID_LOWDELAY;
    f.bitstream = vol->data();
    f.length = int(vol->size());
    f.output.csp = XVID_CSP_NULL;
    xvid_dec_stats_t s{};
    s.version = XVID_VERSION;
    xvid_decore(handle_, XVID_DEC_DECODE, &f, &s);
  }
  ~XvidRun() { xvid_decore(handle_, XVID_DEC_DESTROY, nullptr, nullptr); }
  bool ok() const { return handle_ != nullptr; }
  // Decodes one picture; xvidcore writes YUY2 into `yuy2` when given, else planar 4:2:0 into the
  // run's own planes, which come back.
  bool Decode(std::vector<std::uint8_t> data, std::uint8_t* yuy2, int stride, XvidPlanes* planes) {
    data.resize(data.size() + 64, 0);
    xvid_dec_frame_t f{};
    f.version = XVID_VERSION;
    f.general = XVID_LOWDELAY;
    f.bitstream = data.data();
    f.length = int(data.size() - 64);
    if (yuy2) {
      f.output.csp = XVID_CSP_YUY2;
      f.output.plane[0] = yuy2;
      f.output.stride[0] = stride;
    } else {
      f.output.csp = XVID_CSP_PLANAR;
      f.output.plane[0] = y_.data();
      f.output.plane[1] = u_.data();
      f.output.plane[2] = v_.data();
      f.output.stride[0] = stride_;
      f.output.stride[1] = f.output.stride[2] = stride_ / 2;
    }
    xvid_dec_stats_t s{};
    s.version = XVID_VERSION;
    if (xvid_decore(handle_, XVID_DEC_DECODE, &f, &s) <= 0 || s.type <= 0) return false;
    if (planes) *planes = {y_.data(), u_.data(), v_.data(), stride_, stride_ / 2};
    return true;
  }

 private:
  void* handle_ = nullptr;
  int stride_;
  std::vector<std::uint8_t> y_, u_, v_;
};

class OutputStageEquivalence : public ::testing::TestWithParam<std::pair<int, int>> {};

TEST_P(OutputStageEquivalence, EqualsXvidcoresOwnYuy2Output) {
  const auto [w, h] = GetParam();
  const auto video = fixtures::EncodeSyntheticVideo(fixtures::VideoCodec::Mpeg4Part2, w, h, 4, 3);
  ASSERT_TRUE(video.ok()) << video.error;
  XvidRun reference(w, h), internal(w, h);
  ASSERT_TRUE(reference.ok() && internal.ok());
  XvidDecoder player(w, h, /*outputStage=*/true);
  ASSERT_TRUE(player.Open());
  const std::size_t size = 2 * std::size_t(w) * h;
  // xvidcore writes whole macroblock rows; its buffer gets room for them.
  std::vector<std::uint8_t> theirs(2 * std::size_t(w) * (h + 16));
  std::vector<std::uint8_t> portable(size), sse2(size), played(size);
  for (std::size_t i = 0; i < video.pictures.size(); ++i) {
    const auto& data = video.pictures[i].data;
    ASSERT_TRUE(reference.Decode(data, theirs.data(), 2 * w, nullptr)) << i;
    XvidPlanes planes;
    ASSERT_TRUE(internal.Decode(data, nullptr, 0, &planes)) << i;
    FinishPlayerXvidPicture(planes, w, h, portable.data(), 2 * w, kPlayerLumaShiftSelector, kPlayerLumaOffset,
                            PlayerYuy2RoutineFor(PlayerYuy2Variant::Portable));
    FinishPlayerXvidPicture(planes, w, h, sse2.data(), 2 * w, kPlayerLumaShiftSelector, kPlayerLumaOffset,
                            PlayerYuy2RoutineFor(PlayerYuy2Variant::Sse2));
    const DecodeResult result = player.Decode(data, played.data());
    EXPECT_TRUE(result.picture) << i;
    EXPECT_EQ(result.status, i % 3 == 0 ? XVID_TYPE_IVOP : XVID_TYPE_PVOP) << i;
    EXPECT_EQ(std::memcmp(portable.data(), theirs.data(), size), 0) << w << "x" << h << " picture " << i << " portable";
    EXPECT_EQ(std::memcmp(sse2.data(), theirs.data(), size), 0) << w << "x" << h << " picture " << i << " SSE2";
    EXPECT_EQ(std::memcmp(played.data(), theirs.data(), size), 0) << w << "x" << h << " picture " << i << " decoder";
  }
}

INSTANTIATE_TEST_SUITE_P(RecorderSizes, OutputStageEquivalence,
                         ::testing::Values(std::pair{176, 144}, std::pair{352, 288}, std::pair{704, 576},
                                           std::pair{720, 576}, std::pair{1920, 1080}),
                         [](const auto& info) {
                           return std::to_string(info.param.first) + "x" + std::to_string(info.param.second);
                         });

}  // namespace
}  // namespace dvr

namespace dvr {
namespace {

// A not-coded picture (an N-VOP: a P header with vop_coded 0) between two P pictures: the picture
// shown for it is the last one, and the P after it decodes exactly as it does without it, so the
// references were not touched.
TEST(XvidOutputStageDecoderTest, ANotCodedPictureKeepsTheReferences) {
  const int w = 176, h = 144;
  const auto video = fixtures::EncodeSyntheticVideo(fixtures::VideoCodec::Mpeg4Part2, w, h, 3, 12);
  ASSERT_TRUE(video.ok()) << video.error;
  // 00 00 01 B6, then: coding type 01 (P), modulo time base 0, marker 1, time increment 00001
  // (5 bits for a resolution of 30), marker 1, vop_coded 0, stuffing 01111.
  const std::vector<std::uint8_t> notCoded = {0x00, 0x00, 0x01, 0xB6, 0x50, 0xDF};
  const std::size_t size = 2 * std::size_t(w) * h;

  auto play = [&](bool withNotCoded) {
    XvidDecoder decoder(w, h, /*outputStage=*/true);
    EXPECT_TRUE(decoder.Open());
    std::vector<std::vector<std::uint8_t>> shown;
    std::vector<std::uint8_t> frame(size, 0);
    auto decode = [&](const std::vector<std::uint8_t>& data) {
      const int type = decoder.Decode(data, frame.data()).status;
      shown.push_back(frame);
      return type;
    };
    decode(video.pictures[0].data);
    decode(video.pictures[1].data);
    if (withNotCoded) {
      EXPECT_EQ(decode(notCoded), 5) << "xvidcore read it as a not-coded picture";
    }
    decode(video.pictures[2].data);
    return shown;
  };
  const auto plain = play(false);
  const auto with = play(true);
  ASSERT_EQ(with.size(), 4u);
  EXPECT_TRUE(with[2] == plain[1]) << "the not-coded picture shows the last picture";
  EXPECT_TRUE(with[3] == plain[2]) << "the next P picture is decoded from untouched references";
  EXPECT_FALSE(plain[2] == plain[1]);
}

// A stream whose own layer header declares data partitioning, which xvidcore does not decode: it
// and its pictures are refused (nothing is written, no picture comes back, the reason is named),
// and the pictures of a layer that is accepted are shown again after it. The same holds for a
// stream that switches to such a layer mid-file and back, in both ways out of the wrapper.
TEST(XvidOutputStageDecoderTest, ADataPartitionedLayerIsNotDecoded) {
  const int w = 352, h = 288;
  mp4test::EncodeOptions o;
  o.count = 3;
  o.extraOptions = "data_partitioning=1";
  const mp4test::Stream partitioned = mp4test::EncodeMpeg4(o);
  ASSERT_TRUE(partitioned.error.empty()) << partitioned.error;
  o.extraOptions.clear();
  const mp4test::Stream plain = mp4test::EncodeMpeg4(o);
  XvidDecoder decoder(w, h, /*outputStage=*/true);
  ASSERT_TRUE(decoder.Open());
  std::vector<std::uint8_t> frame(2 * std::size_t(w) * h, 0x5A);
  for (const auto& packet : partitioned.packets) {
    const DecodeResult result = decoder.Decode(packet, frame.data());
    EXPECT_FALSE(result.picture);
    EXPECT_EQ(result.refused, Refusal::kDataPartitioning);
  }
  EXPECT_TRUE(std::all_of(frame.begin(), frame.end(), [](std::uint8_t b) { return b == 0x5A; }));
  const DecodeResult back = decoder.Decode(plain.packets[0], frame.data());
  EXPECT_TRUE(back.picture);
  EXPECT_EQ(back.status, XVID_TYPE_IVOP);
}

TEST(XvidOutputStageDecoderTest, ALayerSwitchedToMidFileIsRefusedUntilAnAcceptedOneComes) {
  const int w = 352, h = 288;
  mp4test::EncodeOptions o;
  o.count = 4;
  o.extraOptions = "data_partitioning=1";
  const mp4test::Stream partitioned = mp4test::EncodeMpeg4(o);
  ASSERT_TRUE(partitioned.error.empty()) << partitioned.error;
  o.extraOptions = "bf=2";  // xvidcore holds its latest reference picture back
  const mp4test::Stream withB = mp4test::EncodeMpeg4(o);
  ASSERT_TRUE(withB.error.empty()) << withB.error;
  o.extraOptions.clear();
  const mp4test::Stream plain = mp4test::EncodeMpeg4(o);
  ASSERT_TRUE(plain.error.empty()) << plain.error;
  ASSERT_GE(partitioned.packets.size(), 3u);
  for (const bool stage : {true, false}) {
    SCOPED_TRACE(stage ? "output stage" : "xvidcore's output");
    XvidDecoder decoder(w, h, stage);
    ASSERT_TRUE(decoder.Open());
    std::vector<std::uint8_t> frame(2 * std::size_t(w) * h, 0);
    bool shown = false;
    for (const auto& packet : withB.packets) shown |= decoder.Decode(packet, frame.data()).picture;
    ASSERT_TRUE(shown);
    const std::vector<std::uint8_t> before = frame;
    // The refused layer's first packet brings its header; the ones after it bring none of their own
    // and would decode against the old layer if they reached xvidcore.
    for (std::size_t i = 0; i < partitioned.packets.size(); ++i) {
      const DecodeResult r = decoder.Decode(partitioned.packets[i], frame.data());
      EXPECT_FALSE(r.picture) << "picture " << i << " of the refused layer";
      EXPECT_EQ(r.refused, Refusal::kDataPartitioning) << i;
    }
    EXPECT_EQ(frame, before) << "a picture of the refused layer was written";
    EXPECT_FALSE(decoder.Drain(frame.data()).picture) << "the drain of a refused layer shows nothing";
    EXPECT_EQ(frame, before);
    // An accepted layer again: its pictures show, and a drain ends.
    for (std::size_t i = 0; i < plain.packets.size(); ++i)
      EXPECT_TRUE(decoder.Decode(plain.packets[i], frame.data()).picture) << "picture " << i;
    EXPECT_NE(frame, before);
    int drained = 0;
    while (drained < 8 && decoder.Drain(frame.data()).picture) ++drained;
    EXPECT_LE(drained, 1) << "a drain that never ends";
  }
}

// After a seek (Reset) the output stage holds no picture of the old place.
TEST(XvidOutputStageDecoderTest, AResetForgetsTheHeldPicture) {
  const int w = 176, h = 144;
  const auto video = fixtures::EncodeSyntheticVideo(fixtures::VideoCodec::Mpeg4Part2, w, h, 3, 2);
  ASSERT_TRUE(video.ok()) << video.error;
  XvidDecoder decoder(w, h, /*outputStage=*/true);
  ASSERT_TRUE(decoder.Open());
  std::vector<std::uint8_t> frame(2 * std::size_t(w) * h, 0);
  ASSERT_TRUE(decoder.Decode(video.pictures[0].data, nullptr).picture);
  ASSERT_TRUE(decoder.WritePicture(frame.data()).picture);
  decoder.Reset();
  EXPECT_FALSE(decoder.WritePicture(frame.data()).picture);
}

}  // namespace
}  // namespace dvr
