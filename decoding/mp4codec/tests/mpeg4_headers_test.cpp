// Stream headers: the layers the decoder accepts and the codes of those it refuses, VOP headers,
// start-code search, and the size committed only from an accepted layer.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <vector>

#include "decoding/mp4codec/codec_library.h"
#include "decoding/mp4codec/mpeg4_decoder.h"
#include "decoding/mp4codec/mpeg4_picture.h"
#include "decoding/mp4codec/tests/mpeg4_hand_coded.h"
#include "decoding/mp4codec/tests/mpeg4_test_streams.h"

namespace dvr {
namespace {

using mp4test::Bytes;
using namespace mp4test::handcoded;

TEST_F(Mpeg4Headers, AcceptedLayerSetsTheSizeOnceAndReportsItsBytes) {
  std::size_t end = 0;
  const Bytes headers = Headers(Layer{}, &end);
  int used = 0;
  EXPECT_EQ(Decode(headers, &used), static_cast<int>(end));
  EXPECT_EQ(used, static_cast<int>(end));
  EXPECT_EQ(context_.lastCodingType, -1);
  EXPECT_EQ(context_.width, 352);
  EXPECT_EQ(context_.height, 288);
  EXPECT_EQ(context_.sizeChanged, 0);  // re-sized
  EXPECT_EQ(State()->mbWidth, 22);
  Mpeg4Picture* before = &State()->current;
  std::uint8_t* plane = before->planes[0];
  EXPECT_GT(Decode(headers), 0);
  EXPECT_EQ(State()->current.planes[0], plane);  // same size: no re-size
}

// Every refused layer leaves the size and the last coding type as they were, and no picture is
// decoded with the layer before it: nothing until an accepted layer, and after it nothing
// predicted until an I-VOP.
TEST_F(Mpeg4Headers, RefusedLayersLeaveTheDecoderAsItWas) {
  struct Case {
    const char* what;
    void (*change)(Layer&);
    int code;
  };
  const Case cases[] = {
      {"studio profile", [](Layer& l) { l.profile = 0xE3; }, -1},
      {"not video", [](Layer& l) { l.visualObjectType = 2; }, -2},
      {"video signal type", [](Layer& l) { l.videoSignal = 1; }, -1},
      {"fine granularity", [](Layer& l) { l.objectType = 18; }, -3},
      {"vbv parameters", [](Layer& l) { l.vbv = 1; }, -1},
      {"binary shape", [](Layer& l) { l.shape = 1; }, -5},
      {"resolution 0", [](Layer& l) { l.resolution = 0; }, -6},
      {"fixed increment 0", [](Layer& l) { l.fixedRate = 1, l.fixedIncrement = 0; }, -7},
      {"width 0", [](Layer& l) { l.width = 0; }, -8},
      {"interlaced", [](Layer& l) { l.interlaced = 1; }, -1},
      {"OBMC", [](Layer& l) { l.obmcDisable = 0; }, -1},
      {"static sprite", [](Layer& l) { l.sprite = 1; }, -9},
      {"quant precision 2", [](Layer& l) { l.not8Bit = 1, l.quantPrecision = 2; }, -1},
      {"13 bits per pixel", [](Layer& l) { l.not8Bit = 1, l.bitsPerPixel = 13; }, -10},
      {"intra matrix", [](Layer& l) { l.quantType = 1, l.loadIntra = 1; }, -11},
      {"inter matrix", [](Layer& l) { l.quantType = 1, l.loadInter = 1; }, -12},
      {"MPEG quantisation", [](Layer& l) { l.quantType = 1; }, kMpeg4MpegQuantisation},
      {"quarter-pel", [](Layer& l) { l.verid = 2, l.quarter = 1; }, kMpeg4QuarterPel},
      {"complexity estimation", [](Layer& l) { l.complexityDisable = 0; }, -13},
      {"data partitioning", [](Layer& l) { l.dataPartitioned = 1; }, -14},
      {"new prediction", [](Layer& l) { l.verid = 2, l.newPrediction = 1; }, -15},
      {"reduced resolution", [](Layer& l) { l.verid = 2, l.reducedResolution = 1; }, -16},
      {"larger than 1920 x 1088", [](Layer& l) { l.width = 2048, l.height = 1088; }, kMpeg4PictureTooLarge},
  };
  ASSERT_GT(Decode(Headers(Layer{})), 0);
  ASSERT_EQ(Decode(Vop(0)), 0);  // a picture, so the last coding type is 0
  for (const Case& c : cases) {
    Layer l;
    l.width = 176;
    l.height = 144;
    c.change(l);
    EXPECT_EQ(Decode(Headers(l)), c.code) << c.what;
    EXPECT_EQ(context_.width, 352) << c.what;
    EXPECT_EQ(context_.height, 288) << c.what;
    EXPECT_EQ(context_.lastCodingType, 0) << c.what;
    EXPECT_EQ(State()->width, 352) << c.what;
    for (const int type : {0, 1}) EXPECT_EQ(Decode(Vop(type)), kMpeg4NoPictureSize) << c.what;
    EXPECT_EQ(Decode(Vop(1, 0)), kMpeg4NoPictureSize) << c.what;
    ASSERT_GT(Decode(Headers(Layer{})), 0) << c.what;
    EXPECT_EQ(Decode(Vop(1)), kMpeg4NoReference) << c.what;
    ASSERT_EQ(Decode(Vop(0)), 0) << c.what;
  }
  EXPECT_EQ(context_.frameNumber, 1 + static_cast<int>(std::size(cases)));
}

// The pixel aspect ratio is display information: every value is taken, extended ones included.
TEST_F(Mpeg4Headers, EveryAspectRatioIsAccepted) {
  for (const int aspect : {0, 1, 2, 3, 4, 5, 7, 14, 15}) {
    Layer l;
    l.aspect = aspect;
    l.width = 176 + 16 * aspect;
    std::size_t end = 0;
    const Bytes headers = Headers(l, &end);
    EXPECT_EQ(Decode(headers), static_cast<int>(end)) << "aspect " << aspect;
    EXPECT_EQ(context_.width, l.width) << "aspect " << aspect;
    EXPECT_EQ(State()->aspectRatioInfo, aspect);
    EXPECT_EQ(Decode(Vop(0)), 0) << "aspect " << aspect;
  }
}

// A sprite VOP is refused; the P-VOPs after it would predict from a picture the stream has moved
// on from, so they are refused too until an I-VOP.
TEST_F(Mpeg4Headers, PicturesAfterARefusedSpriteVopWaitForAnIVop) {
  Layer l;
  l.verid = 2;
  l.sprite = 2;  // global motion compensation
  ASSERT_GT(Decode(Headers(l)), 0);
  ASSERT_EQ(Decode(Vop(0)), 0);
  ASSERT_EQ(Decode(Vop(1)), 0);
  EXPECT_EQ(Decode(Vop(3)), kMpeg4SpriteVop);
  EXPECT_EQ(Decode(Vop(1)), kMpeg4NoReference);
  EXPECT_EQ(Decode(Vop(1, 0)), kMpeg4NoReference);
  ASSERT_EQ(Decode(Vop(0)), 0);
  EXPECT_EQ(Decode(Vop(1)), 0);
}

TEST_F(Mpeg4Headers, CallersPictureBoundsTheLayerSize) {
  CloseCodec(&context_);
  context_ = DecoderCodecContext();
  context_.width = 352;
  context_.height = 288;
  ASSERT_EQ(OpenCodec(&context_), kCodecOk);
  Layer large;
  large.width = 704;
  large.height = 576;
  EXPECT_EQ(Decode(Headers(large)), kMpeg4PictureTooLarge);
  EXPECT_EQ(Decode(Vop(0)), kMpeg4NoPictureSize);
  EXPECT_GT(Decode(Headers(Layer{})), 0);
  EXPECT_EQ(context_.width, 352);
}

TEST_F(Mpeg4Headers, StartCodeSearchAndVopHeaders) {
  EXPECT_EQ(Decode(Bytes{0, 0, 1}), kMpeg4NoStartCode);
  EXPECT_EQ(Decode(Bytes{0, 0, 1, 0xB4, 0, 0, 0, 0}), kMpeg4UnknownStartCode);
  EXPECT_EQ(Decode(Vop(0)), kMpeg4NoPictureSize);  // no layer yet
  ASSERT_GT(Decode(Headers(Layer{})), 0);
  EXPECT_EQ(Decode(Vop(1)), kMpeg4NoReference);     // nothing to predict from
  EXPECT_EQ(Decode(Vop(0, 0)), kMpeg4NoReference);  // nothing to show
  EXPECT_EQ(Decode(Vop(3)), kMpeg4SpriteVop);
  Bytes garbageFirst{0x12, 0x34};
  const Bytes vop = Vop(0);
  garbageFirst.insert(garbageFirst.end(), vop.begin(), vop.end());
  EXPECT_EQ(Decode(garbageFirst), 0);
  EXPECT_EQ(State()->vopQuant, 4);
  // Not coded: the parser's own result, and the decoder shows the last picture.
  const Bytes notCoded = Vop(1, 0);
  State()->reader.Init(notCoded.data(), static_cast<int>(notCoded.size()));
  EXPECT_EQ(ParseMpeg4Headers(&context_), kMpeg4VopNotCoded);
  EXPECT_EQ(context_.lastCodingType, 0);
  EXPECT_EQ(Decode(notCoded), 0);
}

// Streams of libavcodec's encoder with tools the decoder does not decode: refused, never shown,
// also when they follow a stream the decoder took (a camera whose encoder settings changed): the
// layer before them is not used for their pictures, and the first stream's pictures come back
// with its next layer and I-VOP.
TEST(Mpeg4Refusals, EncoderToolsTheDecoderLacksAreRefusedNotDecodedWrongly) {
  struct Case {
    const char* options;
    int code;
  };
  const Case cases[] = {
      {"flags=+qpel", kMpeg4QuarterPel},
      {"mpeg_quant=1", kMpeg4MpegQuantisation},
      {"data_partitioning=1", kMpeg4DataPartitioned},
      {"flags=+ildct", kMpeg4HeadersOnly},  // interlaced
  };
  mp4test::EncodeOptions plainOptions;
  plainOptions.count = 3;
  plainOptions.speed = 3;
  const mp4test::Stream plain = mp4test::EncodeMpeg4(plainOptions);
  const std::vector<mp4test::Planar> reference = mp4test::ReferenceDecode(plain);
  ASSERT_EQ(reference.size(), 3u);
  for (const Case& c : cases) {
    mp4test::EncodeOptions o;
    o.count = 3;
    o.extraOptions = c.options;
    const mp4test::Stream s = mp4test::EncodeMpeg4(o);
    ASSERT_TRUE(s.error.empty()) << s.error;
    for (const bool afterAnother : {false, true}) {
      mp4test::LibraryDecoder decoder;
      mp4test::Planar picture;
      if (afterAnother) {
        ASSERT_EQ(decoder.Decode(plain.packets[0], &picture), 0) << c.options;
        ASSERT_EQ(decoder.Decode(plain.packets[1], &picture), 0) << c.options;
      }
      const int shown = decoder.context().frameNumber;
      EXPECT_EQ(decoder.Decode(s.packets[0], &picture), c.code) << c.options;
      for (std::size_t k = 1; k < s.packets.size(); ++k)
        EXPECT_EQ(decoder.Decode(s.packets[k], &picture), kMpeg4NoPictureSize) << c.options << " picture " << k;
      EXPECT_EQ(decoder.context().frameNumber, shown) << c.options;
      for (std::size_t k = 0; k < plain.packets.size(); ++k) {
        ASSERT_EQ(decoder.Decode(plain.packets[k], &picture), 0) << c.options << " picture " << k;
        EXPECT_GE(mp4test::WorstPlanePsnrDb(picture, reference[k]), 40.0) << c.options << " picture " << k;
      }
    }
  }
}

// Not-coded and B-VOPs put out the last decoded picture again and leave it the reference.
TEST(Mpeg4Output, NotCodedAndBVopsRepeatTheReference) {
  mp4test::EncodeOptions o;
  o.count = 3;
  const mp4test::Stream s = mp4test::EncodeMpeg4(o);
  const std::vector<mp4test::Planar> reference = mp4test::ReferenceDecode(s);
  mp4test::LibraryDecoder decoder;
  mp4test::Planar first, repeated;
  ASSERT_EQ(decoder.Decode(s.packets[0], &first), 0);
  for (const Bytes& vop : {Vop(1, 0), Vop(2)}) {
    ASSERT_EQ(decoder.Decode(vop, &repeated), 0);
    EXPECT_EQ(repeated.y, first.y);
    EXPECT_EQ(repeated.u, first.u);
    EXPECT_EQ(repeated.v, first.v);
  }
  EXPECT_EQ(decoder.context().frameNumber, 3);
  EXPECT_EQ(decoder.context().lastCodingType, 2);
  // The next P-VOP still predicts from the first picture.
  mp4test::Planar next;
  ASSERT_EQ(decoder.Decode(s.packets[1], &next), 0);
  EXPECT_GE(mp4test::PsnrDb(next, reference[1]), 40.0);
}

// Every output type from the same decoded picture.
TEST(Mpeg4Output, PictureTypesCarryTheSamePicture) {
  mp4test::EncodeOptions o;
  o.count = 1;
  const mp4test::Stream s = mp4test::EncodeMpeg4(o);
  mp4test::LibraryDecoder planarDecoder;
  mp4test::Planar planar;
  ASSERT_EQ(planarDecoder.Decode(s.packets[0], &planar), 0);
  const int w = 352, h = 288;
  std::vector<std::unique_ptr<mp4test::LibraryDecoder>> decoders;  // kept: type 23 points into one
  const auto decodeAs = [&](PictureType type, Bytes& buffer, CodecPicture& picture) {
    mp4test::LibraryDecoder& decoder = *decoders.emplace_back(std::make_unique<mp4test::LibraryDecoder>());
    // Headers first, then the picture into the requested type.
    int used = 0;
    picture = CodecPicture{};
    picture.type = PictureType::NoConversion;
    const int r = DecodeVideo(&decoder.context(), &picture, &used, s.packets[0].data(), static_cast<int>(s.packets[0].size()));
    EXPECT_GT(r, 0);
    buffer.assign(4 * static_cast<std::size_t>(w) * h, 0);
    picture = CodecPicture{};
    picture.type = type;
    picture.planes[0] = buffer.data();
    picture.strides[0] = type == PictureType::Uyvy || type == PictureType::Yuy2 ? 2 * w : w;
    return DecodeVideo(&decoder.context(), &picture, &used, s.packets[0].data() + used,
                       static_cast<int>(s.packets[0].size()) - used);
  };
  Bytes yuy2, uyvy, oneBuffer, own, unknown;
  CodecPicture p{};
  ASSERT_EQ(decodeAs(PictureType::Yuy2, yuy2, p), 0);
  ASSERT_EQ(decodeAs(PictureType::Uyvy, uyvy, p), 0);
  ASSERT_EQ(decodeAs(PictureType::PlanarOneBuffer, oneBuffer, p), 0);
  EXPECT_EQ(decodeAs(static_cast<PictureType>(99), unknown, p), kConvertUnknownType);
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; c += 2) {
      const std::size_t at = 2 * (static_cast<std::size_t>(r) * w + c);
      const std::size_t ci = static_cast<std::size_t>(r / 2) * (w / 2) + c / 2;
      ASSERT_EQ(yuy2[at], planar.y[static_cast<std::size_t>(r) * w + c]);
      ASSERT_EQ(yuy2[at + 1], planar.u[ci]);
      ASSERT_EQ(yuy2[at + 3], planar.v[ci]);
      ASSERT_EQ(uyvy[at], planar.u[ci]);
      ASSERT_EQ(uyvy[at + 1], planar.y[static_cast<std::size_t>(r) * w + c]);
    }
  EXPECT_TRUE(std::equal(planar.y.begin(), planar.y.end(), oneBuffer.begin()));
  EXPECT_TRUE(std::equal(planar.u.begin(), planar.u.end(), oneBuffer.begin() + w * h));
  EXPECT_TRUE(std::equal(planar.v.begin(), planar.v.end(), oneBuffer.begin() + w * h + w * h / 4));
  // No conversion: the caller's picture points at the decoder's own planes.
  Bytes none;
  ASSERT_EQ(decodeAs(PictureType::NoConversion, none, p), 0);
  ASSERT_NE(p.planes[0], nullptr);
  for (int r = 0; r < h; ++r)
    ASSERT_TRUE(std::equal(planar.y.begin() + r * w, planar.y.begin() + (r + 1) * w, p.planes[0] + r * p.strides[0]));
}

// The decoder's own 4:2:2 packing equals the DSP table's portable conversion, for each packed
// type, both directions and padded strides.
TEST(Mpeg4Output, PackedTypesEqualThePortableConversion) {
  const DspFunctionTable portable = BuildLibraryDspTable(CurrentDspTable(), 0);
  struct Case {
    int width, height, pad;
  };
  std::uint32_t seed = 1;
  const auto next = [&] { return static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 23); };
  for (const Case c : {Case{16, 16, 0}, Case{48, 32, 16}, Case{352, 288, 32}}) {
    const int yStride = c.width + c.pad, uvStride = c.width / 2 + c.pad;
    std::vector<std::uint8_t> planes(static_cast<std::size_t>(yStride) * c.height + 2 * uvStride * c.height / 2 + 16);
    for (auto& b : planes) b = next();
    auto* y = reinterpret_cast<std::uint8_t*>((reinterpret_cast<std::uintptr_t>(planes.data()) + 15) & ~std::uintptr_t{15});
    const std::uint8_t* u = y + static_cast<std::ptrdiff_t>(yStride) * c.height;
    const std::uint8_t* v = u + static_cast<std::ptrdiff_t>(uvStride) * (c.height / 2);
    const OutputSource source{{y, u, v}, yStride, uvStride};
    for (const PictureType type : {PictureType::Yuy2, PictureType::Yvyu, PictureType::Uyvy})
      for (const int flip : {0, 1}) {
        const int stride = 2 * c.width + c.pad;
        std::vector<std::uint8_t> ours(static_cast<std::size_t>(stride) * c.height, 0xA5), theirs = ours;
        CodecPicture picture{};
        picture.type = type;
        picture.planes[0] = ours.data();
        picture.strides[0] = stride;
        ASSERT_EQ(ConvertOutputPicture(portable, &picture, source, c.width, c.height, flip), 0);
        if (type == PictureType::Uyvy)
          portable.Yv12ToUyvy(theirs.data(), stride, y, u, v, yStride, uvStride, c.width, c.height, flip);
        else
          portable.Yv12ToYuy2(theirs.data(), stride, y, type == PictureType::Yvyu ? v : u,
                              type == PictureType::Yvyu ? u : v, yStride, uvStride, c.width, c.height, flip);
        ASSERT_EQ(ours, theirs) << c.width << "x" << c.height << " type " << static_cast<int>(type) << " flip " << flip;
      }
  }
}

// Every packed type at a width that is not whole groups of 16 (the source holding whole
// macroblocks, as the decoder's pictures do): the picture's own pixels, those of the same rows
// converted at the macroblocks' width, and nothing written past them.
TEST(Mpeg4Output, PackedTypesOfAnyEvenWidthWriteOnlyThePicture) {
  InitDspTable(0);
  const DspFunctionTable& dsp = CurrentDspTable();
  std::uint32_t seed = 7;
  const auto next = [&] { return static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 23); };
  struct Type {
    PictureType type;
    int bytes;
  };
  for (const auto& [width, height] : {std::pair{350, 286}, std::pair{6, 2}, std::pair{40, 18}}) {
    const int padded = (width + 15) & ~15;
    const int yStride = padded + 32, uvStride = padded / 2 + 16;
    std::vector<std::uint8_t> planes(static_cast<std::size_t>(yStride + uvStride) * (height + 16) + 64);
    for (auto& b : planes) b = next();
    const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(planes.data()) + 15) & ~std::uintptr_t{15};
    auto* y = reinterpret_cast<std::uint8_t*>(start);
    const std::uint8_t* u = y + static_cast<std::ptrdiff_t>(yStride) * height;
    const std::uint8_t* v = u + static_cast<std::ptrdiff_t>(uvStride) * (height / 2);
    const OutputSource source{{y, u, v}, yStride, uvStride};
    for (const Type t : {Type{PictureType::Yuy2, 2}, Type{PictureType::Yvyu, 2}, Type{PictureType::Uyvy, 2},
                         Type{PictureType::Rgb24, 3}, Type{PictureType::Rgba, 4}, Type{PictureType::Rgb32, 4},
                         Type{PictureType::Argb, 4}, Type{PictureType::Abgr, 4}, Type{PictureType::Rgb565, 2},
                         Type{PictureType::Rgb555, 2}})
      for (const int flip : {0, 1}) {
        SCOPED_TRACE(testing::Message() << width << "x" << height << " type " << static_cast<int>(t.type) << " flip "
                                        << flip);
        const int stride = width * t.bytes + 8, wideStride = padded * t.bytes;
        std::vector<std::uint8_t> ours(static_cast<std::size_t>(stride) * height + 64, 0xA5);
        std::vector<std::uint8_t> wide(static_cast<std::size_t>(wideStride) * height);
        CodecPicture picture{};
        picture.type = t.type;
        picture.planes[0] = ours.data();
        picture.strides[0] = stride;
        ASSERT_EQ(ConvertOutputPicture(dsp, &picture, source, width, height, flip), 0);
        picture.planes[0] = wide.data();
        picture.strides[0] = wideStride;
        ASSERT_EQ(ConvertOutputPicture(dsp, &picture, source, padded, height, flip), 0);
        for (int r = 0; r < height; ++r) {
          const std::uint8_t* row = ours.data() + static_cast<std::size_t>(r) * stride;
          ASSERT_TRUE(std::equal(row, row + width * t.bytes, wide.data() + static_cast<std::size_t>(r) * wideStride))
              << "row " << r;
          ASSERT_TRUE(std::all_of(row + width * t.bytes, row + stride, [](std::uint8_t b) { return b == 0xA5; }))
              << "row " << r;
        }
        ASSERT_TRUE(std::all_of(ours.end() - 64, ours.end(), [](std::uint8_t b) { return b == 0xA5; }));
      }
  }
}

// Every packed type equals the decoded planes packed, over I- and P-pictures, video packets, a
// damaged picture, sizes that are not whole macroblocks and padded strides (whose padding stays
// untouched): a picture of up to 1 MB converted whole once decoded, and one over 1 MB converted
// row of macroblocks by row as it is decoded (written past the caches when its lines are 16-byte
// aligned).
TEST(Mpeg4Output, PackedPicturesEqualTheDecodedPlanes) {
  struct Case {
    int width, height, count;
    const char* options;
  };
  for (const Case c : {Case{360, 200, 14, "ps=300"}, Case{1000, 568, 3, "ps=3000"}}) {
    mp4test::EncodeOptions o;
    o.width = c.width;
    o.height = c.height;
    o.count = c.count;
    o.extraOptions = c.options;
    mp4test::Stream s = mp4test::EncodeMpeg4(o);
    ASSERT_TRUE(s.error.empty()) << s.error;
    Bytes& damaged = s.packets[c.count - 1];
    damaged[damaged.size() / 2] ^= 0x5A;
    mp4test::LibraryDecoder planarDecoder;
    std::vector<mp4test::Planar> planes(s.packets.size());
    for (std::size_t i = 0; i < s.packets.size(); ++i) ASSERT_EQ(planarDecoder.Decode(s.packets[i], &planes[i]), 0);
    for (const PictureType type : {PictureType::Yuy2, PictureType::Yvyu, PictureType::Uyvy})
      for (const int pad : {0, 8}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " type " << static_cast<int>(type) << " pad "
                                        << pad);
        const int w = c.width, h = c.height, stride = 2 * w + pad;
        mp4test::LibraryDecoder decoder;
        Bytes out(static_cast<std::size_t>(stride) * h + 64);
        for (std::size_t i = 0; i < s.packets.size(); ++i) {
          std::fill(out.begin(), out.end(), 0xA5);
          const std::uint8_t* data = s.packets[i].data();
          int size = static_cast<int>(s.packets[i].size()), result = 1;
          while (size > 0 && result > 0) {  // headers first, then the picture
            CodecPicture picture{};
            picture.type = type;
            picture.planes[0] = out.data();
            picture.strides[0] = stride;
            int used = 0;
            result = DecodeVideo(&decoder.context(), &picture, &used, data, size);
            data += used;
            size -= used;
          }
          ASSERT_EQ(result, 0) << "picture " << i;
          const mp4test::Planar& p = planes[i];
          const int yAt = type == PictureType::Uyvy ? 1 : 0, uAt = type == PictureType::Uyvy ? 0 : 1;
          const int vAt = type == PictureType::Uyvy ? 2 : 3;
          for (int r = 0; r < h; ++r) {
            const std::uint8_t* row = out.data() + static_cast<std::size_t>(r) * stride;
            for (int x = 0; x < w; x += 2) {
              const std::size_t ci = static_cast<std::size_t>(r / 2) * (w / 2) + x / 2;
              const std::uint8_t u = type == PictureType::Yvyu ? p.v[ci] : p.u[ci];
              const std::uint8_t v = type == PictureType::Yvyu ? p.u[ci] : p.v[ci];
              ASSERT_EQ(row[2 * x + yAt], p.y[static_cast<std::size_t>(r) * w + x]) << "picture " << i << " row " << r;
              ASSERT_EQ(row[2 * x + yAt + 2], p.y[static_cast<std::size_t>(r) * w + x + 1]) << "picture " << i;
              ASSERT_EQ(row[2 * x + uAt], u) << "picture " << i << " row " << r;
              ASSERT_EQ(row[2 * x + vAt], v) << "picture " << i << " row " << r;
            }
            ASSERT_TRUE(std::all_of(row + 2 * w, row + stride, [](std::uint8_t b) { return b == 0xA5; }));
          }
          ASSERT_TRUE(std::all_of(out.end() - 64, out.end(), [](std::uint8_t b) { return b == 0xA5; }));
        }
      }
  }
}

// A size that is not whole macroblocks is decoded in whole macroblocks and put out; an odd size,
// which no 4:2:0 picture has, is refused with its layer.
TEST_F(Mpeg4Headers, SizesNotWholeMacroblocksArePutOutOddSizesRefused) {
  Layer l;
  l.width = 360;
  l.height = 286;
  ASSERT_GT(Decode(Headers(l)), 0);
  EXPECT_EQ(State()->mbWidth, 23);
  EXPECT_EQ(State()->mbHeight, 18);
  EXPECT_EQ(Decode(Vop(0)), 0);
  EXPECT_EQ(context_.frameNumber, 1);
  for (const auto& [width, height] : {std::pair{361, 288}, std::pair{360, 287}}) {
    l.width = width;
    l.height = height;
    EXPECT_EQ(Decode(Headers(l)), kMpeg4OddSize) << width << "x" << height;
  }
  EXPECT_EQ(context_.width, 360);
}

TEST(Mpeg4Adjustment, LumaAndChromaFollowTheirFormulas) {
  struct Luma {
    int in, brightness, contrast, out;
  };
  for (const Luma c : {Luma{10, 0, 129, 16}, Luma{250, 1, 128, 234}, Luma{100, 0, 256, 200}, Luma{100, -10, 128, 90}}) {
    std::uint8_t src = static_cast<std::uint8_t>(c.in), dst = 0;
    AdjustPictureLuma(&dst, &src, 1, 1, 1, c.brightness, c.contrast);
    EXPECT_EQ(dst, c.out) << c.in << " " << c.brightness << " " << c.contrast;
  }
  struct Chroma {
    int u, v, hue, saturation, outU, outV;
  };
  for (const Chroma c : {Chroma{200, 90, 0, 64, 200, 90}, Chroma{200, 128, 180, 64, 56, 128},
                         Chroma{250, 128, 0, 128, 116, 128}}) {
    std::uint8_t u = static_cast<std::uint8_t>(c.u), v = static_cast<std::uint8_t>(c.v), du = 0, dv = 0;
    AdjustPictureChroma(&du, &dv, &u, &v, 1, 1, 1, c.hue, c.saturation);
    EXPECT_EQ(du, c.outU) << c.hue << " " << c.saturation;
    EXPECT_EQ(dv, c.outV) << c.hue << " " << c.saturation;
  }
}

// A re-size that cannot allocate leaves the decoder refusing VOPs (it had pictures: their buffers
// are gone) until a layer re-sizes it, one of the very size that failed included. Run in a child
// process whose address space is capped just above what it uses, then uncapped.
TEST_F(Mpeg4Headers, FailedResizeRefusesPicturesUntilALayerFits) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve address space beyond any useful cap";
#else
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t used = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
    rlimit cap{used + (2u << 20), RLIM_INFINITY};
    setrlimit(RLIMIT_AS, &cap);
    Layer small;
    small.width = 64;
    small.height = 48;
    Layer large;
    large.width = 1920;
    large.height = 1088;
    int code = 0;
    if (Decode(Headers(small)) <= 0 || Decode(Vop(0)) != 0) code |= 1;  // pictures exist
    if (Decode(Headers(large)) != -1) code |= 2;                         // the re-size fails
    if (Decode(Vop(0)) != kMpeg4NoPictureSize || Decode(Vop(1, 0)) != kMpeg4NoPictureSize) code |= 4;
    if (Decode(Headers(small)) <= 0) code |= 8;  // a small layer fits again
    if (Decode(Vop(0)) != 0) code |= 16;
    if (Decode(Headers(large)) != -1) code |= 32;  // and fails again
    cap.rlim_cur = RLIM_INFINITY;
    setrlimit(RLIMIT_AS, &cap);
    if (Decode(Headers(large)) <= 0) code |= 64;  // the same size as before: allocated now
    if (Decode(Vop(0)) != 0) code |= 128;
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

}  // namespace
}  // namespace dvr
