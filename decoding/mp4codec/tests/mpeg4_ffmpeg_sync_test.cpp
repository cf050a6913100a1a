// The decoder against libavcodec's own decoder on streams of libavcodec's mpeg4 encoder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "decoding/mp4codec/mpeg4_decoder.h"
#include "decoding/mp4codec/tests/mpeg4_test_streams.h"

namespace dvr {
namespace {

using mp4test::EncodeOptions;
using mp4test::Planar;

// What the inter macroblocks of the P-VOPs of one fcode held.
struct MotionCoverage {
  bool oneVector = false, fourVectors = false;
  bool outside = false;  // a block predicted (partly) from outside the picture
  bool wrapped = false;  // a vector whose coded difference was taken modulo the fcode's range
};

// Notes the vectors of a decoded P-VOP in `coverage`. The predictor (for the wrapped differences) is
// taken again from the finished macroblock table: in a VOP without video packets it is the one the
// vectors were decoded against.
void NoteVectors(const Mpeg4DecoderState& s, std::map<int, MotionCoverage>& coverage) {
  MotionCoverage& c = coverage[s.fcodeForward];
  const int half = 32 << (s.fcodeForward - 1);
  for (int m = 0; m < s.mbWidth * s.mbHeight; ++m) {
    const Mpeg4MacroblockRecord& mb = s.macroblocks[m];
    if (mb.mode < 0 || mb.mode > 2) continue;
    const int x = m % s.mbWidth, y = m / s.mbWidth;
    (mb.mode == 2 ? c.fourVectors : c.oneVector) = true;
    for (int b = 0; b < 4; ++b) {
      const int bx = 16 * x + 8 * (b & 1) + (mb.mv[b][0] >> 1), by = 16 * y + 8 * (b >> 1) + (mb.mv[b][1] >> 1);
      if (bx < 0 || by < 0 || bx + 8 > s.width || by + 8 > s.height) c.outside = true;
      if ((b > 0 && mb.mode != 2) || s.packetStart != 0) continue;
      int px = 0, py = 0;
      PredictMotionVector(&s, x, y, b, &px, &py);
      if (std::abs(mb.mv[b][0] - px) > half || std::abs(mb.mv[b][1] - py) > half) c.wrapped = true;
    }
  }
}

struct SyncResult {
  double worstPsnr = 99;
  double worstPlanePsnr = 99;    // of any plane of any picture
  int worstDiff = 0;
  int pictures = 0;
  std::set<int> roundingTypes;   // of the P-VOPs
  std::set<int> forwardFcodes;
  std::set<int> modes;           // macroblock modes met
  std::set<int> intraVopModes;   // macroblock modes met in I-VOPs
  std::set<int> quantisers;      // VOP quantisers met
  std::set<int> aspects;         // aspect_ratio_info of the layers met
  std::map<int, MotionCoverage> motion;  // by fcode
};

SyncResult DecodeInSync(const EncodeOptions& options) {
  SyncResult result;
  const mp4test::Stream stream = mp4test::EncodeMpeg4(options);
  EXPECT_TRUE(stream.error.empty()) << stream.error;
  const std::vector<Planar> reference = mp4test::ReferenceDecode(stream);
  EXPECT_EQ(reference.size(), stream.packets.size());
  mp4test::LibraryDecoder decoder;
  EXPECT_TRUE(decoder.opened());
  if (!stream.extradata.empty()) {
    decoder.Decode(stream.extradata, nullptr);  // the layer header, then user data up to the end
    EXPECT_EQ(decoder.context().width, options.width);
  }
  const auto* state = static_cast<const Mpeg4DecoderState*>(decoder.context().privData);
  for (std::size_t i = 0; i < stream.packets.size() && i < reference.size(); ++i) {
    Planar ours;
    const int r = decoder.Decode(stream.packets[i], &ours);
    EXPECT_EQ(r, 0) << "picture " << i;
    if (r != 0) break;
    if (state->vopCodingType == 1) {
      result.roundingTypes.insert(state->vopRoundingType);
      result.forwardFcodes.insert(state->fcodeForward);
      NoteVectors(*state, result.motion);
    }
    for (int m = 0; m < state->mbWidth * state->mbHeight; ++m) {
      result.modes.insert(state->macroblocks[m].mode);
      if (state->vopCodingType == 0) result.intraVopModes.insert(state->macroblocks[m].mode);
    }
    result.quantisers.insert(state->vopQuant);
    result.aspects.insert(state->aspectRatioInfo);
    EXPECT_FALSE(state->damaged) << "picture " << i;
    EXPECT_EQ(ours.y.size(), reference[i].y.size()) << "picture " << i;
    const double psnr = mp4test::PsnrDb(ours, reference[i]);
    result.worstPsnr = std::min(result.worstPsnr, psnr);
    result.worstPlanePsnr = std::min(result.worstPlanePsnr, mp4test::WorstPlanePsnrDb(ours, reference[i]));
    result.worstDiff = std::max(result.worstDiff, mp4test::MaxDifference(ours, reference[i]));
    ++result.pictures;
  }
  return result;
}

TEST(Mpeg4FfmpegSync, IntraPicturesMatchWithinTwoLevels) {
  for (int q : {2, 3, 4}) {
    EncodeOptions o;
    o.quantiser = q;
    o.keyInterval = 1;
    o.count = 5;
    const SyncResult r = DecodeInSync(o);
    EXPECT_EQ(r.pictures, 5) << "q " << q;
    EXPECT_LE(r.worstDiff, 2) << "q " << q;
    EXPECT_GE(r.worstPsnr, 50.0) << "q " << q;
  }
}

// Every quantiser and sizes that are not whole macroblocks: every plane of every picture within
// 40 dB of libavcodec's. Above quantiser 4 the intra DC step and its prediction grow with the
// quantiser (luma and chroma apart); the last macroblock row and column of a size that is not
// whole macroblocks are decoded whole and only the picture's own samples are put out.
TEST(Mpeg4FfmpegSync, EveryQuantiserAndSizeDecodesInStep) {
  struct Case {
    int width, height, q;
  };
  std::vector<Case> cases;
  for (int q = 1; q <= 31; ++q) cases.push_back({64, 48, q});
  for (const Case c : {Case{176, 120, 3}, Case{176, 120, 12}, Case{350, 286, 6}, Case{350, 286, 29},
                       Case{1920, 1080, 5}, Case{30, 22, 9}})
    cases.push_back(c);
  for (const Case& c : cases) {
    EncodeOptions o;
    o.width = c.width;
    o.height = c.height;
    o.quantiser = c.q;
    // Small pictures: I and P-VOPs at each quantiser; the other sizes: a P chain long enough for
    // a wrong prediction at the picture's edge to grow.
    o.count = c.width == 64 ? 5 : c.width > 1000 ? 2 : 16;
    o.keyInterval = c.width == 64 ? 3 : 16;
    o.speed = 3;
    const SyncResult r = DecodeInSync(o);
    const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height) + " q" + std::to_string(c.q);
    EXPECT_EQ(r.pictures, o.count) << name;
    EXPECT_GE(r.worstPlanePsnr, 40.0) << name;
    EXPECT_EQ(r.quantisers, std::set<int>{c.q}) << name;
  }
}

// Rate control, and a quantiser that changes from macroblock to macroblock (adaptive quantisation):
// the DC step follows each macroblock's own quantiser, in I- and in P-VOPs.
TEST(Mpeg4FfmpegSync, ChangingQuantisersDecodeInStep) {
  const SyncResult r = DecodeInSync({.width = 176, .height = 144, .count = 12, .keyInterval = 6, .speed = 3,
                                     .extraOptions = "lumi_mask=0.4:dark_mask=0.4:p_mask=0.4",
                                     .fixedQuantiser = false, .bitRate = 150000});
  EXPECT_EQ(r.pictures, 12);
  EXPECT_GE(r.worstPlanePsnr, 40.0);
  EXPECT_GT(r.quantisers.size(), 1u);
  EXPECT_GT(*r.quantisers.rbegin(), 4);
  EXPECT_TRUE(r.intraVopModes.count(4)) << "no quantiser change in an I-VOP";
  EXPECT_TRUE(r.modes.count(1)) << "no quantiser change in a P-VOP";
}

// Layers of other pixel aspects (a table entry, an extended one) and libxvid's streams, which
// declare an extended aspect: the aspect is display information and the pictures decode in step.
TEST(Mpeg4FfmpegSync, OtherPixelAspectsAndLibxvidStreamsDecodeInStep) {
  struct Case {
    const char* encoder;
    int aspectWidth, aspectHeight, aspectInfo;
    const char* options;
  };
  for (const Case c : {Case{"mpeg4", 12, 11, 2, ""}, Case{"mpeg4", 7, 5, 15, ""}, Case{"libxvid", 0, 0, 15, ""},
                       Case{"libxvid", 0, 0, 15, "variance_aq=1:lumi_aq=1"}}) {
    const EncodeOptions o{.width = 176, .height = 144, .count = 16, .keyInterval = 8, .speed = 3, .fourVectors = true,
                          .extraOptions = c.options, .encoder = c.encoder, .aspectWidth = c.aspectWidth,
                          .aspectHeight = c.aspectHeight};
    const std::string name = std::string(c.encoder) + " " + std::to_string(c.aspectWidth) + ":" +
                             std::to_string(c.aspectHeight) + " " + c.options;
    if (mp4test::EncodeMpeg4(EncodeOptions{.count = 0, .encoder = c.encoder}).error.size()) {
      std::printf("%s: no such encoder in this libavcodec, not checked\n", name.c_str());
      continue;
    }
    const SyncResult r = DecodeInSync(o);
    EXPECT_EQ(r.pictures, o.count) << name;
    EXPECT_GE(r.worstPlanePsnr, 40.0) << name;
    EXPECT_EQ(r.aspects, std::set<int>{c.aspectInfo}) << name;
  }
}

// libxvid's global motion compensation: its sprite VOPs are refused, and the P-VOPs after one would
// predict from a picture the stream has moved on from, so nothing new is shown until the next
// I-VOP. Every picture that is shown is in step with libavcodec.
TEST(Mpeg4FfmpegSync, PicturesAfterARefusedGlobalMotionPictureWaitForTheNextIVop) {
  const mp4test::Stream stream = mp4test::EncodeMpeg4(
      {.width = 176, .height = 144, .count = 24, .keyInterval = 12, .speed = 3, .extraOptions = "gmc=1",
       .encoder = "libxvid"});
  if (!stream.error.empty()) GTEST_SKIP() << stream.error;
  const std::vector<Planar> reference = mp4test::ReferenceDecode(stream);
  ASSERT_EQ(reference.size(), stream.packets.size());
  mp4test::LibraryDecoder decoder;
  const auto* state = static_cast<const Mpeg4DecoderState*>(decoder.context().privData);
  int spriteVops = 0, waited = 0, shown = 0;
  bool waiting = false;
  for (std::size_t i = 0; i < stream.packets.size(); ++i) {
    Planar ours;
    const int r = decoder.Decode(stream.packets[i], &ours);
    if (r == kMpeg4SpriteVop) {
      ++spriteVops;
      waiting = true;
      continue;
    }
    if (r == 0 && state->vopCodingType == 0) waiting = false;
    if (waiting) {
      EXPECT_EQ(r, kMpeg4NoReference) << "picture " << i;
      ++waited;
      continue;
    }
    ASSERT_EQ(r, 0) << "picture " << i;
    EXPECT_GE(mp4test::WorstPlanePsnrDb(ours, reference[i]), 40.0) << "picture " << i;
    ++shown;
  }
  EXPECT_GT(spriteVops, 0);
  EXPECT_GT(waited, 0);
  EXPECT_GE(shown, 2);  // the I-VOPs at least
}

// One intra picture and 99 predicted ones: every picture stays within 40 dB of libavcodec's, with
// the encoder alternating the rounding type and choosing its motion range (fcode 1 to 3).
TEST(Mpeg4FfmpegSync, HundredPicturePChainsStayInSync) {
  struct Case {
    int width, height, q, speed;
    bool fourVectors;
  };
  const Case cases[] = {
      {352, 288, 2, 1, false},
      {352, 288, 4, 2, true},
      {720, 576, 3, 6, false},
      {352, 288, 3, 10, false},
  };
  for (const Case& c : cases) {
    EncodeOptions o;
    o.width = c.width;
    o.height = c.height;
    o.quantiser = c.q;
    o.keyInterval = 100;
    o.count = 100;
    o.speed = c.speed;
    o.fourVectors = c.fourVectors;
    const SyncResult r = DecodeInSync(o);
    const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height) + " q" + std::to_string(c.q);
    EXPECT_EQ(r.pictures, 100) << name;
    EXPECT_GE(r.worstPsnr, 40.0) << name;
    EXPECT_EQ(r.roundingTypes, (std::set<int>{0, 1})) << name;
    if (c.fourVectors) {
      EXPECT_TRUE(r.modes.count(2)) << name << ": no four-vector macroblock met";
    }
    if (c.speed >= 6) {
      EXPECT_GT(*r.forwardFcodes.rbegin(), 1) << name << ": no fcode above 1 met";
    }
    // Vectors of fcode 3 reach further up than the rows a picture decoded in place holds back: it
    // is decoded into the decoder's second picture.
    if (c.speed >= 10) {
      EXPECT_GT(*r.forwardFcodes.rbegin(), 2) << name << ": no fcode above 2 met";
    }
    printf("%s: worst %.2f dB, max diff %d, fcodes %d..%d\n", name.c_str(), r.worstPsnr, r.worstDiff,
           *r.forwardFcodes.begin(), *r.forwardFcodes.rbegin());
  }
}

// Every motion range, fcode 1 to 7 (vectors of up to 1024 samples): a pan to the left that speeds
// up from 3 to 700 samples a picture, coded with libavcodec's widest motion search, with four
// vectors and, in video packets (whose resync marker grows with the fcode), with one. Every picture
// is in step with libavcodec, and at every fcode the streams hold one- and four-vector macroblocks
// and blocks predicted from outside the picture.
TEST(Mpeg4FfmpegSync, EveryMotionRangeDecodesInStep) {
  static constexpr int kSpeeds[] = {0, 3, 3, 3, 10, 10, 10, 24, 24, 24, 50, 50, 50, 100, 100, 100,
                                    200, 200, 200, 500, 500, 500, 700, 700, 700, 700};
  struct Case {
    int q;
    bool fourVectors;
    const char* options;
  };
  std::map<int, MotionCoverage> coverage;
  for (const Case c : {Case{3, true, ""}, Case{6, false, ":ps=400"}}) {
    EncodeOptions o{.width = 1024, .height = 48, .count = static_cast<int>(std::size(kSpeeds)), .quantiser = c.q,
                    .keyInterval = 100, .fourVectors = c.fourVectors,
                    .extraOptions = std::string("me_range=2047:dia_size=1023") + c.options};
    o.source = [](int index, mp4test::Bytes& y, mp4test::Bytes& u, mp4test::Bytes& v) {
      int panX = 10000, panY = 0;
      for (int k = 1; k <= index; ++k) {
        panX -= kSpeeds[k];
        panY += k % 3 - 1;
      }
      mp4test::PanningPicture(1024, 48, panX, panY, y, u, v);
    };
    const SyncResult r = DecodeInSync(o);
    const std::string name =
        "q" + std::to_string(c.q) + (c.fourVectors ? " four vectors" : " one vector, video packets");
    EXPECT_EQ(r.pictures, o.count) << name;
    EXPECT_GE(r.worstPlanePsnr, 50.0) << name;
    for (const auto& [fcode, met] : r.motion) {
      MotionCoverage& all = coverage[fcode];
      all.oneVector |= met.oneVector;
      all.fourVectors |= met.fourVectors;
      all.outside |= met.outside;
      all.wrapped |= met.wrapped;
    }
  }
  bool wrapped = false;
  for (int fcode = 1; fcode <= 7; ++fcode) {
    const MotionCoverage& c = coverage[fcode];
    EXPECT_TRUE(c.oneVector) << "fcode " << fcode << ": no one-vector macroblock met";
    EXPECT_TRUE(c.fourVectors) << "fcode " << fcode << ": no four-vector macroblock met";
    EXPECT_TRUE(c.outside) << "fcode " << fcode << ": no prediction from outside the picture met";
    wrapped |= c.wrapped;
  }
  EXPECT_TRUE(wrapped) << "no difference coded modulo the range met";
}

// Video packets: resync markers inside every picture, prediction restarting at each packet.
TEST(Mpeg4FfmpegSync, VideoPacketsDecodeInSync) {
  for (int packetBytes : {200, 700}) {
    EncodeOptions o;
    o.count = 24;
    o.speed = 2;
    o.fourVectors = true;
    o.extraOptions = "ps=" + std::to_string(packetBytes);
    const SyncResult r = DecodeInSync(o);
    EXPECT_EQ(r.pictures, 24) << packetBytes;
    EXPECT_GE(r.worstPsnr, 40.0) << packetBytes;
  }
}

// The encoder's own stream headers in its extradata, payloads without them.
TEST(Mpeg4FfmpegSync, GlobalHeaderStreamDecodes) {
  EncodeOptions o;
  o.globalHeader = true;
  o.count = 15;
  const SyncResult r = DecodeInSync(o);
  EXPECT_EQ(r.pictures, 15);
  EXPECT_GE(r.worstPsnr, 40.0);
}

// An installer running after the open (another player opening, with other features) leaves the
// open decoder on the routines it started with.
TEST(Mpeg4FfmpegSync, DecoderKeepsTheDspTableItOpenedWith) {
  EncodeOptions o;
  o.count = 6;
  const mp4test::Stream stream = mp4test::EncodeMpeg4(o);
  const std::vector<Planar> reference = mp4test::ReferenceDecode(stream);
  mp4test::LibraryDecoder decoder;  // installs the library's routines for this processor
  const DspFunctionTable* opened = &CurrentDspTable();
  const auto* state = static_cast<const Mpeg4DecoderState*>(decoder.context().privData);
  EXPECT_EQ(state->dsp, opened);
  Planar picture;
  ASSERT_EQ(decoder.Decode(stream.packets[0], &picture), 0);
  InitDspTable(0x2);  // portable routines only
  InitCompactDspTable(0);
  EXPECT_NE(&CurrentDspTable(), opened);
  for (std::size_t i = 1; i < stream.packets.size(); ++i) {
    ASSERT_EQ(decoder.Decode(stream.packets[i], &picture), 0);
    EXPECT_EQ(state->dsp, opened);
    EXPECT_GE(mp4test::PsnrDb(picture, reference[i]), 40.0);
  }
  InitDspTable(0);
}

}  // namespace
}  // namespace dvr
