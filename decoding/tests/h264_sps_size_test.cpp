// The coded size a sequence parameter set declares, read before libavcodec sees the frame, and a
// frame that declares a picture larger than a recorder sends dropped by the decoder before
// libavcodec allocates for it.
#include "decoding/probe/h264_sps_size.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "decoding/h264_decoder.h"
#include "decoding/tests/resident_memory.h"
#include "tools/fixtures/media_encoder.h"

namespace dvr {
namespace {

using testing_support::AllocatedBytes;
using testing_support::ResidentBytes;

using Bytes = std::vector<std::uint8_t>;
using Bits = std::vector<bool>;

void Put(Bits& b, std::uint32_t value, int count) {
  for (int i = count - 1; i >= 0; --i) b.push_back((value >> i) & 1);
}
void PutUe(Bits& b, std::uint32_t value) {
  int bits = 0;
  while ((static_cast<std::uint64_t>(value) + 1) >> (bits + 1)) ++bits;
  Put(b, 0, bits);
  Put(b, value + 1, bits + 1);
}
void PutSe(Bits& b, std::int32_t value) {
  PutUe(b, value > 0 ? 2u * static_cast<std::uint32_t>(value) - 1 : 0u - 2u * static_cast<std::uint32_t>(value));
}

// NAL header byte, the bits, the stop bit, emulation prevention bytes.
Bytes Nal(std::uint8_t head, Bits bits) {
  bits.push_back(true);
  while (bits.size() % 8) bits.push_back(false);
  Bytes out{head};
  int zeros = 0;
  for (std::size_t i = 0; i < bits.size(); i += 8) {
    std::uint8_t byte = 0;
    for (int k = 0; k < 8; ++k) byte = static_cast<std::uint8_t>(byte << 1 | bits[i + k]);
    if (zeros >= 2 && byte <= 3) {
      out.push_back(3);
      zeros = 0;
    }
    out.push_back(byte);
    zeros = byte == 0 ? zeros + 1 : 0;
  }
  return out;
}

struct Sps {
  std::uint32_t profile = 66;
  std::uint32_t chroma = 1;
  bool scalingLists = false;
  std::int32_t firstScaleDelta = 5;
  std::uint32_t pocType = 2;
  std::uint32_t cycle = 0;
  std::uint32_t widthMbs = 22;    // minus 1
  std::uint32_t heightUnits = 17;  // minus 1
  bool frameMbsOnly = true;
  std::array<std::uint32_t, 4> crop{};  // left, right, top, bottom
};

Bytes SpsNal(const Sps& s) {
  Bits b;
  Put(b, s.profile, 8);
  Put(b, 0, 8);
  Put(b, 40, 8);
  PutUe(b, 0);
  if (s.profile == 100 || s.profile == 244) {
    PutUe(b, s.chroma);
    if (s.chroma == 3) Put(b, 1, 1);
    PutUe(b, 0);
    PutUe(b, 2);
    Put(b, 0, 1);
    Put(b, s.scalingLists, 1);
    if (s.scalingLists) {
      for (int i = 0; i < (s.chroma != 3 ? 8 : 12); ++i) {
        Put(b, i % 3 != 1, 1);
        if (i % 3 == 1) continue;
        // A list that ends early (next scale 0) and one with every delta coded.
        const int size = i < 6 ? 16 : 64;
        if (i % 3 == 0) {
          PutSe(b, s.firstScaleDelta);
          PutSe(b, -13);  // next scale 0 (with the first delta 5): the rest repeat
        } else {
          for (int j = 0; j < size; ++j) PutSe(b, j % 2 ? 7 : -7);
        }
      }
    }
  }
  PutUe(b, 4);  // log2_max_frame_num_minus4
  PutUe(b, s.pocType);
  if (s.pocType == 0) PutUe(b, 2);
  if (s.pocType == 1) {
    Put(b, 0, 1);
    PutSe(b, -3);
    PutSe(b, 9);
    PutUe(b, s.cycle);
    for (std::uint32_t i = 0; i < s.cycle; ++i) PutSe(b, static_cast<std::int32_t>(i) - 2);
  }
  PutUe(b, 3);  // max_num_ref_frames
  Put(b, 0, 1);
  PutUe(b, s.widthMbs);
  PutUe(b, s.heightUnits);
  Put(b, s.frameMbsOnly, 1);
  if (!s.frameMbsOnly) Put(b, 1, 1);  // mb_adaptive_frame_field_flag
  Put(b, 1, 1);                       // direct_8x8_inference_flag
  const bool cropped = s.crop != std::array<std::uint32_t, 4>{};
  Put(b, cropped, 1);
  if (cropped)
    for (std::uint32_t c : s.crop) PutUe(b, c);
  Put(b, 0, 1);  // no VUI
  return Nal(0x67, b);
}

TEST(H264SpsSize, CodedSizeIsFoundBehindEveryOptionalPart) {
  struct Case {
    const char* what;
    Sps sps;
    long width, height;
  };
  const Case cases[] = {
      {"baseline CIF", {}, 368, 288},
      {"high, scaling lists", {.profile = 100, .scalingLists = true, .widthMbs = 119, .heightUnits = 67}, 1920, 1088},
      {"4:4:4, twelve scaling lists", {.profile = 244, .chroma = 3, .scalingLists = true}, 368, 288},
      {"picture order type 0", {.pocType = 0}, 368, 288},
      {"picture order type 1, cycle of 5", {.pocType = 1, .cycle = 5}, 368, 288},
      {"field coded", {.widthMbs = 43, .heightUnits = 17, .frameMbsOnly = false}, 704, 576},
      {"1024 x 126992", {.widthMbs = 63, .heightUnits = 7936}, 1024, 126992},
  };
  for (const Case& c : cases) {
    const auto size = ReadH264SpsCodedSize(SpsNal(c.sps));
    ASSERT_TRUE(size.has_value()) << c.what;
    EXPECT_EQ(size->width, c.width) << c.what;
    EXPECT_EQ(size->height, c.height) << c.what;
  }
  // Encoder output, emulation prevention bytes and all.
  for (auto [w, h, coded] : {std::tuple{352, 288, 288}, std::tuple{1920, 1080, 1088}}) {
    const auto encoded = fixtures::EncodeSyntheticVideo(fixtures::VideoCodec::H264, w, h, 1);
    ASSERT_TRUE(encoded.ok()) << encoded.error;
    const Bytes& frame = encoded.pictures[0].data;
    const Bytes marker{0, 0, 1, 0x67};
    const auto at = std::search(frame.begin(), frame.end(), marker.begin(), marker.end());
    ASSERT_NE(at, frame.end());
    const std::span<const std::uint8_t> sps{&*(at + 3), static_cast<std::size_t>(frame.end() - at - 3)};
    const auto size = ReadH264SpsCodedSize(sps);
    ASSERT_TRUE(size.has_value()) << w << "x" << h;
    EXPECT_EQ(size->width, w);
    EXPECT_EQ(size->height, coded);
    EXPECT_TRUE(H264SpsSizesAcceptable(frame));
    // The picture: 1080 of the 1088 coded lines.
    const auto picture = ReadH264SpsPictureSize(sps);
    ASSERT_TRUE(picture.has_value()) << w << "x" << h;
    EXPECT_EQ(picture->width, w);
    EXPECT_EQ(picture->height, h);
  }
}

TEST(H264SpsSize, PictureSizeIsTheCodedSizeLessItsCropping) {
  struct Case {
    const char* what;
    Sps sps;
    long width, height;  // 0: no size
  };
  const Case cases[] = {
      {"no cropping", {}, 368, 288},
      {"1080 lines coded as 1088", {.widthMbs = 119, .heightUnits = 67, .crop = {0, 0, 0, 4}}, 1920, 1080},
      {"4:2:0 crops in pairs of samples", {.crop = {1, 7, 0, 0}}, 352, 288},
      {"field pairs crop four lines a unit", {.heightUnits = 17, .frameMbsOnly = false, .crop = {0, 0, 1, 1}}, 368, 568},
      {"4:4:4 crops single samples", {.profile = 244, .chroma = 3, .crop = {0, 3, 0, 1}}, 365, 287},
      {"monochrome crops single samples", {.profile = 100, .chroma = 0, .crop = {0, 1, 0, 1}}, 367, 287},
      {"cropped to nothing", {.crop = {100, 100, 0, 0}}, 0, 0},
  };
  for (const Case& c : cases) {
    const auto size = ReadH264SpsPictureSize(SpsNal(c.sps));
    EXPECT_EQ(size.has_value(), c.width > 0) << c.what;
    if (!size || c.width == 0) continue;
    EXPECT_EQ(size->width, c.width) << c.what;
    EXPECT_EQ(size->height, c.height) << c.what;
  }
  // A parameter set cut inside its cropping has a coded size but no picture size.
  Bytes cut = SpsNal({.widthMbs = 119, .heightUnits = 67, .crop = {0, 0, 0, 400}});
  cut.resize(cut.size() - 2);
  EXPECT_TRUE(ReadH264SpsCodedSize(cut).has_value());
  EXPECT_FALSE(ReadH264SpsPictureSize(cut).has_value());
}

TEST(H264SpsSize, UnreadableOrOversizedParameterSetsAreRefused) {
  const Bytes whole = SpsNal({.pocType = 1, .cycle = 3});
  ASSERT_TRUE(ReadH264SpsCodedSize(whole).has_value());
  // Cut anywhere before its last two bytes (frame_mbs_only_flag lies in them): refused.
  for (std::size_t cut = 0; cut + 2 < whole.size(); ++cut) {
    EXPECT_FALSE(ReadH264SpsCodedSize({whole.data(), cut}).has_value()) << "cut at " << cut;
  }
  EXPECT_FALSE(ReadH264SpsCodedSize(Bytes{0x67, 66, 0, 40, 0, 0, 0, 0, 0, 0, 1}).has_value()) << "33 zero bits";
  for (std::int32_t delta : {128, -129, 0x7FFFFFFF}) {
    EXPECT_FALSE(ReadH264SpsCodedSize(SpsNal({.profile = 100, .scalingLists = true, .firstScaleDelta = delta})))
        << "scale delta " << delta;
  }

  const auto frameOf = [](const Bytes& sps) {
    Bytes f{0, 0, 0, 1};
    f.insert(f.end(), sps.begin(), sps.end());
    for (std::uint8_t b : {0, 0, 1, 0x68, 0xCE, 0x38, 0x80, 0, 0, 1, 0x65, 0x88, 0x84}) f.push_back(b);
    return f;
  };
  EXPECT_TRUE(H264SpsSizesAcceptable(frameOf(SpsNal({.widthMbs = 119, .heightUnits = 67}))));
  EXPECT_TRUE(H264SpsSizesAcceptable(Bytes{0, 0, 1, 0x65, 0x88, 0x84, 0x00}));
  EXPECT_FALSE(H264SpsSizesAcceptable(frameOf(SpsNal({.widthMbs = 120, .heightUnits = 67}))));  // 1936 x 1088
  EXPECT_FALSE(H264SpsSizesAcceptable(frameOf(SpsNal({.widthMbs = 119, .heightUnits = 34, .frameMbsOnly = false}))));  // 1920 x 1120
  EXPECT_FALSE(H264SpsSizesAcceptable(frameOf(SpsNal({.widthMbs = 63, .heightUnits = 7936}))));
  EXPECT_FALSE(H264SpsSizesAcceptable(frameOf(SpsNal({.widthMbs = 0xFFFFFFFE, .heightUnits = 0xFFFFFFFE}))));
  Bytes cut = frameOf(SpsNal({}));
  cut.resize(8);
  EXPECT_FALSE(H264SpsSizesAcceptable(cut));
}

// A parameter set bit for bit as the encoder wrote it, but for a picture of 1024 x 126992: the
// fields before the size are read to find it (baseline profile, as the synthetic fixture codes).
Bytes WithHostileSize(const Bytes& frame) {
  const Bytes marker{0, 0, 1, 0x67};
  const auto at = std::search(frame.begin(), frame.end(), marker.begin(), marker.end());
  auto end = std::search(at + 3, frame.end(), marker.begin(), marker.begin() + 3);
  while (end != frame.end() && *(end - 1) == 0) --end;
  Bits bits;
  int zeros = 0;
  for (auto p = at + 4; p != end; ++p) {
    if (zeros >= 2 && *p == 3) {
      zeros = 0;
      continue;
    }
    Put(bits, *p, 8);
    zeros = *p == 0 ? zeros + 1 : 0;
  }
  while (!bits.back()) bits.pop_back();
  bits.pop_back();  // the stop bit
  std::size_t pos = 24;
  const auto ue = [&] {
    int n = 0;
    while (!bits[pos]) ++n, ++pos;
    std::uint32_t v = 0;
    for (int i = 0; i <= n; ++i) v = v << 1 | bits[pos++];
    return v - 1;
  };
  ue();                   // id
  ue();                   // log2_max_frame_num_minus4
  const auto poc = ue();
  EXPECT_NE(poc, 1u);
  if (poc == 0) ue();
  ue();                   // max_num_ref_frames
  ++pos;                  // gaps
  const std::size_t sizeAt = pos;
  ue();
  ue();
  Bits hostile(bits.begin(), bits.begin() + static_cast<std::ptrdiff_t>(sizeAt));
  PutUe(hostile, 63);
  PutUe(hostile, 7936);
  hostile.insert(hostile.end(), bits.begin() + static_cast<std::ptrdiff_t>(pos), bits.end());
  Bytes out(frame.begin(), at + 3);
  const Bytes sps = Nal(frame[at - frame.begin() + 3], hostile);
  out.insert(out.end(), sps.begin(), sps.end());
  out.insert(out.end(), end, frame.end());
  return out;
}

// Without the check libavcodec allocates its macroblock tables for the declared picture (over 60 MB
// here, more at the largest it takes) before its own picture-size limit refuses the picture; with
// it the frame never reaches libavcodec and the stream decodes on.
TEST(H264SpsSize, DecoderDropsAFrameDeclaringAHugePictureBeforeLibavcodecAllocates) {
  const auto encoded = fixtures::EncodeSyntheticVideo(fixtures::VideoCodec::H264, 352, 288, 8, 4);
  ASSERT_TRUE(encoded.ok()) << encoded.error;
  const Bytes hostile = WithHostileSize(encoded.pictures[0].data);
  const auto declared = [&] {
    const Bytes marker{0, 0, 1, 0x67};
    const auto at = std::search(hostile.begin(), hostile.end(), marker.begin(), marker.end());
    return ReadH264SpsCodedSize({&*(at + 3), static_cast<std::size_t>(hostile.end() - at - 3)});
  }();
  ASSERT_TRUE(declared.has_value());
  ASSERT_EQ(declared->height, 126992);

  H264Decoder decoder(352, 288);
  ASSERT_TRUE(decoder.Open());
  Bytes frame(2 * 352 * 288, 0x5A);
  const long resident = ResidentBytes();
  const long allocated = AllocatedBytes();
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < 4; ++i) {
      const Bytes& p = i == 0 ? hostile : encoded.pictures[i].data;
      decoder.Decode(p, frame.data());
    }
  }
  EXPECT_LT(ResidentBytes() - resident, 16L << 20);
  EXPECT_LT(AllocatedBytes() - allocated, 16L << 20);
  EXPECT_EQ(decoder.PicturesDecoded(), 0);
  EXPECT_EQ(frame, Bytes(frame.size(), 0x5A));
  // The next key picture with a proper parameter set decodes.
  for (std::size_t i = 4; i < encoded.pictures.size(); ++i) {
    decoder.Decode(encoded.pictures[i].data, frame.data());
  }
  while (decoder.Drain(frame.data()).picture) {
  }
  EXPECT_EQ(decoder.PicturesDecoded(), 4);
}

}  // namespace
}  // namespace dvr
