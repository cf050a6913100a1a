// The library's MPEG-4 encoder: its streams against the library's decoder (byte for byte) and
// FFmpeg (strict error detection), its buffer and size checks, rate control and motion detection.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <unistd.h>

#include "decoding/mp4codec/codec_library.h"
#include "decoding/mp4codec/mpeg4_encoder.h"
#include "decoding/mp4codec/tests/mpeg4_test_streams.h"

namespace dvr {
namespace {

using mp4test::Bytes;
using mp4test::Planar;

struct Source {
  Bytes y, u, v;
};

Source MovingPicture(int w, int h, int index, int speed = 1) {
  Source s;
  mp4test::TestPicture(w, h, index, speed, s.y, s.u, s.v);
  return s;
}

CodecPicture PlanarInput(Source& s, int w) {
  CodecPicture p{};
  p.planes[0] = s.y.data();
  p.planes[1] = s.u.data();
  p.planes[2] = s.v.data();
  p.strides[0] = w;
  p.strides[1] = p.strides[2] = w / 2;
  p.type = PictureType::Planar;
  return p;
}

Planar ToPlanar(const Source& s, int w, int h) { return Planar{w, h, s.y, s.u, s.v}; }

Planar Reconstruction(const CodecContext& c) {
  const auto* pic = static_cast<const Mpeg4Picture*>(c.encoderPicture);
  Planar p{c.width, c.height, {}, {}, {}};
  for (int plane = 0; plane < 3; ++plane) {
    const int w = plane ? c.width / 2 : c.width, h = plane ? c.height / 2 : c.height;
    Bytes& dst = plane == 0 ? p.y : plane == 1 ? p.u : p.v;
    dst.resize(static_cast<std::size_t>(w) * h);
    for (int r = 0; r < h; ++r)
      std::memcpy(dst.data() + static_cast<std::size_t>(r) * w, pic->planes[plane] + r * pic->strides[plane], w);
  }
  return p;
}

class Encoder {
 public:
  Encoder(int w, int h, int q, int rateControl = 0, int bitRate = 0x200, int tolerance = 0) {
    context_.bitRate = bitRate;
    context_.frameRate = 25;
    context_.width = w;
    context_.height = h;
    context_.startQuantiser = q;
    context_.rateControl = rateControl;
    context_.rateTolerance = tolerance;
    context_.codecId = kMpeg4EncoderId;
    context_.motionData = &motion_;
    InitDspTable(0);
    RegisterAllCodecs();
    result_ = OpenCodec(&context_);
  }
  ~Encoder() { CloseCodec(&context_); }
  int result() const { return result_; }
  CodecContext& context() { return context_; }
  MotionRecord& motion() { return motion_; }
  Mpeg4EncoderState* state() { return static_cast<Mpeg4EncoderState*>(context_.privData); }
  // The coded picture, or an empty one after a failure (its code in lastCode).
  Bytes Encode(CodecPicture picture, int outSize = 0) {
    Bytes out(outSize > 0 ? outSize : std::max(4096, context_.width * context_.height * 2));
    lastCode = context_.codec->encode(&context_, out.data(), static_cast<int>(out.size()), &picture);
    lastType = picture.strides[3];
    out.resize(lastCode > 0 ? lastCode : 0);
    return out;
  }
  int lastCode = 0;
  int lastType = -1;

 private:
  CodecContext context_{};
  MotionRecord motion_{};
  int result_ = -1;
};

struct Sequence {
  std::vector<Bytes> packets;
  std::vector<Planar> reconstructions;
  std::vector<Planar> sources;
};

Sequence EncodeSequence(int w, int h, int q, int count, int speed = 1) {
  Sequence seq;
  Encoder enc(w, h, q);
  EXPECT_EQ(enc.result(), 0);
  if (enc.result() != 0) return seq;
  for (int i = 0; i < count; ++i) {
    Source s = MovingPicture(w, h, i, speed);
    seq.packets.push_back(enc.Encode(PlanarInput(s, w)));
    EXPECT_GT(enc.lastCode, 0) << "picture " << i;
    seq.reconstructions.push_back(Reconstruction(enc.context()));
    seq.sources.push_back(ToPlanar(s, w, h));
  }
  return seq;
}

// FFmpeg's command-line decode of an elementary stream with strict error detection: the
// pictures, and everything it printed.
std::vector<Planar> FfmpegDecode(const std::vector<Bytes>& packets, int w, int h, std::string* messages) {
  const auto dir = std::filesystem::temp_directory_path() / ("mp4enc_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto in = dir / "stream.m4v", out = dir / "out.yuv";
  {
    std::ofstream f(in, std::ios::binary);
    for (const Bytes& p : packets) f.write(reinterpret_cast<const char*>(p.data()), static_cast<std::streamsize>(p.size()));
  }
  const std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel warning -err_detect explode -threads 1 -f m4v -i " +
                          in.string() + " -f rawvideo -pix_fmt yuv420p -y " + out.string() + " 2>&1";
  messages->clear();
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) *messages += buf;
    pclose(p);
  }
  std::vector<Planar> pictures;
  std::ifstream f(out, std::ios::binary);
  const std::size_t ySize = static_cast<std::size_t>(w) * h, cSize = ySize / 4;
  for (;;) {
    Planar p{w, h, Bytes(ySize), Bytes(cSize), Bytes(cSize)};
    if (!f.read(reinterpret_cast<char*>(p.y.data()), ySize) || !f.read(reinterpret_cast<char*>(p.u.data()), cSize) ||
        !f.read(reinterpret_cast<char*>(p.v.data()), cSize))
      break;
    pictures.push_back(std::move(p));
  }
  std::filesystem::remove_all(dir);
  return pictures;
}

TEST(Mpeg4Encoder, ReconstructionEqualsTheLibraryDecoderByteForByte) {
  struct Case {
    int w, h, q, count, speed;
  };
  // Intra-only at a fine quantiser, I and P pictures with slow and fast motion, coarse
  // quantisers, a picture of one macroblock row, a chain across the I-VOP interval, and sizes that
  // are not whole macroblocks.
  for (const Case c : {Case{176, 144, 2, 1, 1}, Case{352, 288, 3, 20, 1}, Case{176, 144, 4, 20, 4},
                       Case{176, 144, 14, 12, 2}, Case{64, 16, 5, 6, 3}, Case{96, 64, 6, 140, 1},
                       Case{176, 120, 9, 8, 3}, Case{350, 286, 25, 6, 4}, Case{6, 2, 31, 3, 1}}) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " q" << c.q);
    const Sequence seq = EncodeSequence(c.w, c.h, c.q, c.count, c.speed);
    mp4test::LibraryDecoder decoder;
    ASSERT_TRUE(decoder.opened());
    const auto* state = static_cast<const Mpeg4DecoderState*>(decoder.context().privData);
    std::set<int> modes;
    for (std::size_t i = 0; i < seq.packets.size(); ++i) {
      Planar ours;
      ASSERT_EQ(decoder.Decode(seq.packets[i], &ours), 0) << "picture " << i;
      EXPECT_FALSE(state->damaged) << "picture " << i;
      ASSERT_EQ(mp4test::MaxDifference(ours, seq.reconstructions[i]), 0) << "picture " << i;
      for (int m = 0; m < state->mbWidth * state->mbHeight; ++m) modes.insert(state->macroblocks[m].mode);
      EXPECT_EQ(state->vopCodingType, i % 132 == 0 ? 0 : 1) << "picture " << i;
    }
    if (c.count > 1 && c.speed > 1) {
      EXPECT_TRUE(modes.count(0)) << "no inter macroblock was coded";
    }
  }
}

// The encoder beside the library's decoder, at quantiser 4: each picture coded is decoded at once
// and must equal the encoder's reconstruction byte for byte.
struct EncoderBesideDecoder {
  const int w, h;
  Encoder enc{w, h, 4};
  mp4test::LibraryDecoder decoder;
  const Mpeg4DecoderState* state = static_cast<const Mpeg4DecoderState*>(decoder.context().privData);

  bool Ready() const { return enc.result() == 0 && decoder.opened(); }
  void Code(CodecPicture in, int i) {
    const Bytes packet = enc.Encode(in);
    ASSERT_GT(enc.lastCode, 0) << "picture " << i;
    Planar ours;
    ASSERT_EQ(decoder.Decode(packet, &ours), 0) << "picture " << i;
    ASSERT_EQ(mp4test::MaxDifference(ours, Reconstruction(enc.context())), 0) << "picture " << i;
  }
};

// A scene scrolling down by a row of macroblocks a picture: each macroblock predicts from the
// reference row above it, which the decoder, writing the picture in place of its reference, has
// already decoded anew. Every picture must still equal the encoder's.
TEST(Mpeg4Encoder, AScrollPredictsFromTheReferenceRowAboveUnchanged) {
  const int w = 176, h = 144;
  EncoderBesideDecoder coding{w, h};
  ASSERT_TRUE(coding.Ready());
  const Mpeg4DecoderState* state = coding.state;
  Source tall;
  mp4test::TestPicture(w, 2 * h, 0, 0, tall.y, tall.u, tall.v);
  int fromAbove = 0;
  for (int i = 0; i < 8; ++i) {
    // Rows h - 16i .. 2h - 16i of the tall scene: the content moves 16 rows down each picture.
    const int top = h - 16 * i;
    Source s;
    s.y.assign(tall.y.begin() + top * w, tall.y.begin() + (top + h) * w);
    s.u.assign(tall.u.begin() + top / 2 * (w / 2), tall.u.begin() + (top + h) / 2 * (w / 2));
    s.v.assign(tall.v.begin() + top / 2 * (w / 2), tall.v.begin() + (top + h) / 2 * (w / 2));
    ASSERT_NO_FATAL_FAILURE(coding.Code(PlanarInput(s, w), i));
    for (int m = state->mbWidth; m < state->mbWidth * state->mbHeight; ++m)
      fromAbove += state->vopCodingType == 1 && state->macroblocks[m].mode >= 0 && state->macroblocks[m].mode < 3 &&
                   state->macroblocks[m].mv[0][1] == -32;
  }
  EXPECT_GT(fromAbove, 0) << "no macroblock predicted from a whole row above";
}

// A still, textured scene: a block that comes, stays and leaves, and intra pictures forced where
// the whole scene brightens. Macroblocks turn from coded to not coded and back, and stay not
// coded over an intra picture that changed them; every picture must still equal the encoder's.
TEST(Mpeg4Encoder, StillMacroblocksRepeatTheLatestPictureExactly) {
  const int w = 176, h = 144;
  EncoderBesideDecoder coding{w, h};
  ASSERT_TRUE(coding.Ready());
  const Mpeg4DecoderState* state = coding.state;
  Source still;
  mp4test::TestPicture(w, h, 0, 0, still.y, still.u, still.v);
  int notCodedAfterCoded = 0, notCodedAfterIntra = 0;
  std::vector<int> lastMode(static_cast<std::size_t>(w / 16) * (h / 16), 3);
  for (int i = 0; i < 24; ++i) {
    const bool forcedIntra = i == 9 || i == 17;
    const int lift = 8 * (i >= 9) + 8 * (i >= 17);
    Source s = still;
    for (auto& sample : s.y) sample = static_cast<std::uint8_t>(std::min(235, sample + lift));
    // The block sits two pictures at each of three places, then leaves for two.
    if (i % 8 < 6) {
      const int bx = 16 + 48 * ((i % 8) / 2), by = 48;
      for (int r = 0; r < 32; ++r)
        for (int c = 0; c < 32; ++c) s.y[(by + r) * w + bx + c] = static_cast<std::uint8_t>(200 + (r ^ c) % 30);
    }
    CodecPicture in = PlanarInput(s, w);
    if (forcedIntra) in.strides[3] = kMpeg4ForceIntra;
    ASSERT_NO_FATAL_FAILURE(coding.Code(in, i));
    for (std::size_t m = 0; m < lastMode.size(); ++m) {
      const int mode = state->vopCodingType == 0 ? 3 : state->macroblocks[m].mode;
      if (mode == -1 && lastMode[m] == 0) ++notCodedAfterCoded;
      if (mode == -1 && lastMode[m] == 3 && i > 9) ++notCodedAfterIntra;
      lastMode[m] = mode;
    }
  }
  // The sequence did what it is for.
  EXPECT_GT(notCodedAfterCoded, 0);
  EXPECT_GT(notCodedAfterIntra, 0);
}

// A first intra picture cut short is grey below the cut (there is no reference to conceal from);
// a following picture that codes nothing must repeat it, grey included, in a new decoder's other
// picture.
TEST(Mpeg4Encoder, AFirstPictureCutShortIsRepeatedGreyAndAll) {
  const int w = 176, h = 144;
  Encoder enc(w, h, 4);
  ASSERT_EQ(enc.result(), 0);
  Source s = MovingPicture(w, h, 0);
  const Bytes intra = enc.Encode(PlanarInput(s, w));
  const Bytes same = enc.Encode(PlanarInput(s, w));
  ASSERT_EQ(enc.lastType, 1);
  mp4test::LibraryDecoder decoder;
  ASSERT_TRUE(decoder.opened());
  const auto* state = static_cast<const Mpeg4DecoderState*>(decoder.context().privData);
  Planar cut, repeated;
  ASSERT_EQ(decoder.Decode(Bytes(intra.begin(), intra.begin() + static_cast<std::ptrdiff_t>(intra.size() / 3)), &cut),
            0);
  EXPECT_TRUE(state->damaged);
  const std::size_t lastRow = static_cast<std::size_t>(h - 16) * w;
  ASSERT_TRUE(std::all_of(cut.y.begin() + static_cast<std::ptrdiff_t>(lastRow), cut.y.end(),
                          [](std::uint8_t v) { return v == 128; }));
  ASSERT_EQ(decoder.Decode(same, &repeated), 0);
  for (int m = 0; m < state->mbWidth * state->mbHeight; ++m) ASSERT_EQ(state->macroblocks[m].mode, -1) << m;
  EXPECT_EQ(mp4test::MaxDifference(repeated, cut), 0);
}

TEST(Mpeg4Encoder, FfmpegDecodesStrictlyWithinOneDecibelOfTheReconstruction) {
  for (int q : {2, 3, 4}) {
    SCOPED_TRACE(testing::Message() << "q" << q);
    const int w = 352, h = 288, count = 30;
    const Sequence seq = EncodeSequence(w, h, q, count, 2);
    std::string messages;
    const std::vector<Planar> decoded = FfmpegDecode(seq.packets, w, h, &messages);
    EXPECT_EQ(messages, "");
    ASSERT_EQ(decoded.size(), seq.packets.size());
    for (int i = 0; i < count; ++i) {
      const double own = mp4test::PsnrDb(seq.reconstructions[i], seq.sources[i]);
      const double theirs = mp4test::PsnrDb(decoded[i], seq.sources[i]);
      EXPECT_GT(own, 30.0) << "picture " << i;
      EXPECT_LT(std::abs(own - theirs), 1.0) << "picture " << i << ": " << own << " vs " << theirs;
    }
  }
}

// At the coarser quantisers (above 4 the intra DC step grows with the quantiser, luma and chroma
// apart) and at sizes that are not whole macroblocks, libavcodec's decoder with its strict error
// detection (that of `ffmpeg -err_detect explode`) shows what the encoder reconstructed.
TEST(Mpeg4Encoder, LibavcodecDecodesStrictlyAtEveryQuantiserAndSize) {
  struct Case {
    int w, h, q;
  };
  for (const Case c : {Case{176, 144, 5}, Case{176, 144, 8}, Case{176, 144, 15}, Case{176, 144, 24},
                       Case{176, 144, 31}, Case{176, 120, 12}, Case{350, 286, 9}, Case{30, 22, 27}}) {
    const int w = c.w, h = c.h, count = 12;
    SCOPED_TRACE(testing::Message() << w << "x" << h << " q" << c.q);
    const Sequence seq = EncodeSequence(w, h, c.q, count, 2);
    mp4test::Stream stream;
    stream.width = w;
    stream.height = h;
    stream.packets = seq.packets;
    std::string messages;
    const std::vector<Planar> decoded = mp4test::ReferenceDecode(stream, true, &messages);
    EXPECT_EQ(messages, "");
    ASSERT_EQ(decoded.size(), seq.packets.size());
    for (int i = 0; i < count; ++i) {
      EXPECT_GT(mp4test::PsnrDb(seq.reconstructions[i], seq.sources[i]), c.q <= 8 ? 30.0 : 20.0) << "picture " << i;
      EXPECT_GE(mp4test::WorstPlanePsnrDb(decoded[i], seq.reconstructions[i]), 40.0) << "picture " << i;
    }
  }
}

// A key picture costs about what libavcodec's mpeg4 encoder spends on it at the same quantiser: each
// macroblock sends its AC levels the cheaper way, predicted from a neighbour or not (the costlier way
// makes key pictures an eighth larger).
TEST(Mpeg4Encoder, KeyPicturesCostNoMoreThanLibavcodecsAtTheSameQuantiser) {
  const int w = 352, h = 288;
  const Source s = MovingPicture(w, h, 3);
  for (int q : {2, 4, 8, 16}) {
    SCOPED_TRACE(testing::Message() << "q" << q);
    Encoder enc(w, h, q);
    ASSERT_EQ(enc.result(), 0);
    Source in = s;
    const std::size_t ours = enc.Encode(PlanarInput(in, w)).size();
    ASSERT_EQ(enc.lastType, 0);
    mp4test::EncodeOptions o;
    o.width = w;
    o.height = h;
    o.count = 1;
    o.quantiser = q;
    o.keyInterval = 1;
    o.source = [&](int, Bytes& y, Bytes& u, Bytes& v) {
      y = s.y;
      u = s.u;
      v = s.v;
    };
    const mp4test::Stream theirs = mp4test::EncodeMpeg4(o);
    ASSERT_EQ(theirs.packets.size(), 1u) << theirs.error;
    EXPECT_LE(static_cast<double>(ours), 1.06 * static_cast<double>(theirs.packets[0].size()))
        << ours << " bytes against libavcodec's " << theirs.packets[0].size();
  }
}

TEST(Mpeg4Encoder, OpenChecksQuantiserAndSizeBeforeAllocating) {
  struct Case {
    int w, h, q, expected;
  };
  for (const Case c : {Case{176, 144, 0, kMpeg4EncoderBadQuantiser}, Case{176, 144, 32, kMpeg4EncoderBadQuantiser},
                       Case{181, 144, 4, kMpeg4EncoderBadSize}, Case{176, 143, 4, kMpeg4EncoderBadSize},
                       Case{176, 0, 4, kMpeg4EncoderBadSize}, Case{-16, 144, 4, kMpeg4EncoderBadSize},
                       Case{1936, 1088, 4, kMpeg4EncoderBadSize}, Case{1920, 1090, 4, kMpeg4EncoderBadSize},
                       Case{1920, 1088, 1, 0}, Case{1920, 1080, 1, 0}, Case{180, 144, 4, 0}, Case{16, 16, 31, 0}}) {
    Encoder enc(c.w, c.h, c.q);
    EXPECT_EQ(enc.result(), c.expected) << c.w << "x" << c.h << " q" << c.q;
    if (c.expected != 0) {
      EXPECT_EQ(enc.context().codec, nullptr);
      EXPECT_EQ(enc.context().privData, nullptr);
    }
  }
}

TEST(Mpeg4Encoder, AnEncodeThatWouldOverflowFailsAndLeavesTheStreamInStep) {
  const int w = 176, h = 144;
  Encoder enc(w, h, 3);
  ASSERT_EQ(enc.result(), 0);
  mp4test::LibraryDecoder decoder;
  Source first = MovingPicture(w, h, 0);
  const Bytes key = enc.Encode(PlanarInput(first, w));
  ASSERT_GT(key.size(), 100u);
  Planar out;
  ASSERT_EQ(decoder.Decode(key, &out), 0);

  // Too small by one byte, with a guard after the buffer: the encoder fails and writes nothing past it.
  Source second = MovingPicture(w, h, 1, 3);
  Encoder probe(w, h, 3);
  probe.Encode(PlanarInput(first, w));
  const int needed = static_cast<int>(probe.Encode(PlanarInput(second, w)).size());
  ASSERT_GT(needed, 10);
  Bytes buffer(needed + 16, 0xA5);
  CodecPicture in = PlanarInput(second, w);
  EXPECT_EQ(enc.context().codec->encode(&enc.context(), buffer.data(), needed - 1, &in), kMpeg4EncoderOverflow);
  for (int i = needed - 1; i < needed + 16; ++i) ASSERT_EQ(buffer[i], 0xA5) << "byte " << i;
  EXPECT_EQ(enc.context().codec->encode(&enc.context(), nullptr, 0, &in), kMpeg4EncoderOverflow);

  // The failed pictures were never delivered: the next one still predicts from the first.
  const Bytes next = enc.Encode(PlanarInput(second, w));
  EXPECT_EQ(static_cast<int>(next.size()), needed);
  ASSERT_EQ(decoder.Decode(next, &out), 0);
  EXPECT_EQ(mp4test::MaxDifference(out, Reconstruction(enc.context())), 0);
}

TEST(Mpeg4Encoder, TimeCountersAdvanceAcrossSecondsAndIntraPictures) {
  const int w = 64, h = 32;
  Encoder enc(w, h, 5);
  ASSERT_EQ(enc.result(), 0);
  mp4test::LibraryDecoder decoder;
  const auto* state = static_cast<const Mpeg4DecoderState*>(decoder.context().privData);
  for (int i = 0; i < 60; ++i) {
    Source s = MovingPicture(w, h, i);
    CodecPicture in = PlanarInput(s, w);
    if (i == 30) in.strides[3] = kMpeg4ForceIntra;
    const Bytes packet = enc.Encode(in);
    EXPECT_EQ(enc.lastType, i == 0 || i == 30 ? 0 : 1) << "picture " << i;
    Planar out;
    ASSERT_EQ(decoder.Decode(packet, &out), 0);
    EXPECT_EQ(state->vopTimeIncrement, i % 25) << "picture " << i;
    EXPECT_EQ(state->moduloTimeBase, i > 0 && i % 25 == 0 ? 1 : 0) << "picture " << i;
  }
}

TEST(Mpeg4Encoder, PlanarInputIsCopiedNotTakenOver) {
  const int w = 48, h = 32;
  Source s = MovingPicture(w, h, 0);
  const Source before = s;
  {
    Encoder enc(w, h, 4);
    ASSERT_EQ(enc.result(), 0);
    for (int i = 0; i < 3; ++i) {
      CodecPicture in = PlanarInput(s, w);
      in.type = i == 1 ? PictureType::NoConversion : PictureType::Planar;
      EXPECT_GT(enc.Encode(in).size(), 0u);
    }
    CodecPicture bad = PlanarInput(s, w);
    bad.type = PictureType::Yvyu;
    enc.Encode(bad);
    EXPECT_EQ(enc.lastCode, kMpeg4EncoderBadInput);
    // A planar picture without its chroma planes is refused, not read.
    for (const int missing : {1, 2}) {
      for (const PictureType type : {PictureType::Planar, PictureType::NoConversion}) {
        CodecPicture partial = PlanarInput(s, w);
        partial.type = type;
        partial.planes[missing] = nullptr;
        enc.Encode(partial);
        EXPECT_EQ(enc.lastCode, kMpeg4EncoderBadInput) << "plane " << missing;
      }
    }
  }
  EXPECT_EQ(s.y, before.y);
  EXPECT_EQ(s.u, before.u);
}

// Packed input at a width that is not whole groups of 16, in a buffer of exactly its size: the same
// stream as the planar picture it packs.
TEST(Mpeg4Encoder, PackedInputOfAnyEvenWidthCodesLikeItsPlanarPicture) {
  for (const auto& [w, h] : {std::pair{350, 286}, std::pair{22, 10}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    Encoder planar(w, h, 6), packed(w, h, 6);
    ASSERT_EQ(planar.result(), 0);
    ASSERT_EQ(packed.result(), 0);
    for (int i = 0; i < 3; ++i) {
      Source s = MovingPicture(w, h, i, 3);
      const Bytes fromPlanar = planar.Encode(PlanarInput(s, w));
      Bytes yuy2(static_cast<std::size_t>(2 * w) * h);
      for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
          std::uint8_t* p = &yuy2[static_cast<std::size_t>(r) * 2 * w + 2 * c];
          p[0] = s.y[static_cast<std::size_t>(r) * w + c];
          p[1] = (c & 1 ? s.v : s.u)[static_cast<std::size_t>(r / 2) * (w / 2) + c / 2];
        }
      CodecPicture in{};
      in.type = PictureType::Yuy2;
      in.planes[0] = yuy2.data();
      in.strides[0] = 2 * w;
      const Bytes fromPacked = packed.Encode(in);
      ASSERT_GT(fromPacked.size(), 0u) << "picture " << i;
      EXPECT_EQ(fromPacked, fromPlanar) << "picture " << i;
    }
  }
}

TEST(Mpeg4Encoder, RateControlFollowsTheBitRateOver250Pictures) {
  const int w = 176, h = 144;
  for (const int bitRate : {150'000, 300'000}) {
    const int tolerance = 80;  // band of +-20 %
    Encoder enc(w, h, 8, 1, bitRate, tolerance);
    ASSERT_EQ(enc.result(), 0);
    const double target = bitRate / 25.0 / 8.0;
    double bytes = 0;
    int counted = 0;
    for (int i = 0; i < 250; ++i) {
      Source s = MovingPicture(w, h, i, 2);
      const Bytes packet = enc.Encode(PlanarInput(s, w));
      ASSERT_GT(packet.size(), 0u);
      EXPECT_GE(enc.state()->quantiser, 4);
      EXPECT_LE(enc.state()->quantiser, 15);
      if (i >= 50 && enc.lastType == 1) {
        bytes += static_cast<double>(packet.size());
        ++counted;
      }
    }
    const double mean = bytes / counted;
    EXPECT_NEAR(mean, target, target * (100 - tolerance) / 100.0) << "bit rate " << bitRate;
  }
  // Without the switch the quantiser stays.
  Encoder fixed(w, h, 9, 0, 300'000, 80);
  for (int i = 0; i < 5; ++i) {
    Source s = MovingPicture(w, h, i, 2);
    fixed.Encode(PlanarInput(s, w));
  }
  EXPECT_EQ(fixed.state()->quantiser, 9);
}

// A flat grey picture with a textured 32x32 block at (bx, by).
Source BlockPicture(int w, int h, int bx, int by) {
  Source s{Bytes(static_cast<std::size_t>(w) * h, 60), Bytes(static_cast<std::size_t>(w) * h / 4, 128),
           Bytes(static_cast<std::size_t>(w) * h / 4, 128)};
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) s.y[(by + y) * w + bx + x] = 200;
  return s;
}

TEST(Mpeg4Encoder, AMovingBlockMarksExactlyItsMacroblocks) {
  for (const int w : {176, 416}) {  // the narrow and the wide group rule
    SCOPED_TRACE(w);
    const int h = 144, mbw = w / 16, mbh = h / 16;
    Encoder enc(w, h, 4);
    ASSERT_EQ(enc.result(), 0);
    std::vector<std::uint8_t> map(mbw * mbh);
    enc.motion().macroblockMap = map.data();
    Source a = BlockPicture(w, h, 32, 48);
    enc.Encode(PlanarInput(a, w));
    EXPECT_EQ(enc.state()->motionGroups, kMotionFirstPictureGroups);
    Source b = BlockPicture(w, h, 64, 48);  // moved right by its width
    enc.Encode(PlanarInput(b, w));
    for (int my = 0; my < mbh; ++my)
      for (int mx = 0; mx < mbw; ++mx) {
        const bool expected = my >= 3 && my <= 4 && mx >= 2 && mx <= 5;  // old and new place
        EXPECT_EQ(map[my * mbw + mx], expected ? 1 : 0) << "macroblock " << mx << "," << my;
      }
    EXPECT_GT(enc.motion().hits, 0);
    EXPECT_EQ(enc.motion().hits, enc.state()->motionGroups);

    // Only groups inside a region count as hits; an unchanged picture has none.
    const MotionRegion left{0, 0, 48, h};
    enc.motion().regions = &left;
    enc.motion().regionCount = 1;
    Source c = BlockPicture(w, h, 32, 48);  // back again
    enc.Encode(PlanarInput(c, w));
    EXPECT_GT(enc.motion().hits, 0);
    EXPECT_LT(enc.motion().hits, enc.state()->motionGroups);
    for (int my = 0; my < mbh; ++my)
      for (int mx = 0; mx < mbw; ++mx) EXPECT_EQ(map[my * mbw + mx], my >= 3 && my <= 4 && mx == 2 ? 1 : 0);
    enc.Encode(PlanarInput(c, w));
    EXPECT_EQ(enc.state()->motionGroups, 0);
    EXPECT_EQ(enc.motion().hits, 0);

    // Without a record nothing is counted, yet a picture stays the one the next is compared with.
    enc.context().motionData = nullptr;
    Source far = BlockPicture(w, h, 128, 96);
    enc.Encode(PlanarInput(far, w));
    enc.context().motionData = &enc.motion();
    enc.Encode(PlanarInput(far, w));
    EXPECT_EQ(enc.state()->motionGroups, 0);  // against `far`, not `c`
  }
}

}  // namespace
}  // namespace dvr
