#include "decoding/compact/compact_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <memory>
#include <random>
#include <vector>

#include "decoding/compact/testing/compact_stream_writer.h"
#include "decoding/dsp/compact_planes.h"
#include "decoding/mp4codec/mpeg4_tables.h"

namespace dvr {
namespace {

using namespace compactwriter;

// One equipped decoder over width x height, with its output frame.
class Decoder {
 public:
  Decoder(int width, int height) {
    BuildCompactVlcTables();
    s.width = static_cast<std::uint16_t>(width);
    s.height = static_cast<std::uint16_t>(height);
    ok = InitCompactDecoder(&s) == 0;
    out.assign(static_cast<std::size_t>(2 * width * height), 0);
  }
  ~Decoder() { FreeCompactDecoder(&s); }
  int Decode(const Bytes& data) {
    return DecodeCompactFrame(&s, data.data(), static_cast<std::int32_t>(data.size()), out.data());
  }
  std::size_t PictureBytes() const { return static_cast<std::size_t>(s.codedWidth) * s.codedHeight * 3 / 2; }
  // The last decoded picture (planar Y, U, V).
  std::vector<std::uint8_t> Picture() const {
    return {s.referencePicture, s.referencePicture + PictureBytes()};
  }
  // Puts a picture into the reference, as if it had been decoded.
  void SetReference(const std::vector<std::uint8_t>& p) {
    std::memcpy(s.referencePicture, p.data(), PictureBytes());
    std::memset(s.sameAsReference, 0, static_cast<std::size_t>(s.codedWidth / 16) * (s.codedHeight / 16));
  }
  CompactMotionVector Vector(int mbx, int mby, int k) const {
    return s.vectorField[static_cast<std::size_t>(mby) * (s.codedWidth / 16) + mbx][k];
  }

  CompactDecoderState s{};
  bool ok = false;
  std::vector<std::uint8_t> out;
};

// A reference picture with detail everywhere (no two neighbours alike in a simple way).
std::vector<std::uint8_t> Texture(int width, int height) {
  std::vector<std::uint8_t> p(static_cast<std::size_t>(width) * height * 3 / 2);
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>((i * 37 + (i / 7) * 11 + (i >> 5)) & 0xFF);
  return p;
}

Macroblock NotCoded() {
  Macroblock mb;
  mb.mode = -1;
  return mb;
}

Macroblock OneVector(int dx, int dy) {
  Macroblock mb;
  mb.mode = 0;
  mb.vectors[0] = {dx, dy};
  return mb;
}

TEST(CompactTables, MaxLevelAndMaxRunFollowTheCoefficientCodes) {
  BuildCompactVlcTables();
  const int interLast0[27] = {12, 6, 4, 3, 3, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  for (int run = 0; run < 27; ++run) EXPECT_EQ(MaxLevel[0][0][run], interLast0[run]) << "run " << run;
  EXPECT_EQ(MaxLevel[0][0][27], 0);
  EXPECT_EQ(MaxRun[1][1][1], 20);
  EXPECT_EQ(MaxRun[1][1][2], 6);
  EXPECT_EQ(MaxRun[1][1][3], 1);
  EXPECT_EQ(MaxRun[1][1][9], 0);
  EXPECT_EQ(MaxLevel[1][0][0], 27);  // intra, last 0, run 0
  // Every entry of both lookups decodes to its row; the escape prefix and all-zero patterns are invalid.
  for (int intra = 0; intra < 2; ++intra) {
    const Mpeg4CoefficientCode* codes = intra ? kMpeg4IntraCoefficientCodes : kMpeg4InterCoefficientCodes;
    for (int i = 0; i < 102; ++i) {
      const CompactVlcEntry& e = CompactVlcTable[intra][((codes[i].code + 1) << (12 - codes[i].length)) - 1];
      EXPECT_EQ(e.length, codes[i].length);
      EXPECT_EQ(e.level, codes[i].level);
      EXPECT_EQ(e.run, codes[i].run);
      EXPECT_EQ(e.last, codes[i].last);
    }
    EXPECT_EQ(CompactVlcTable[intra][0x03 << 5].level, 0);
    EXPECT_EQ(CompactVlcTable[intra][0].level, 0);
  }
}

TEST(CompactBitReader, ReadsAcrossWordsAndZerosPastTheEnd) {
  const std::uint8_t data[] = {0xA5, 0x0F, 0xFF, 0x00, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
  CompactBitReader r{};
  r.Init(data, sizeof data);
  EXPECT_EQ(r.Get(4), 0xAu);
  EXPECT_EQ(r.Get(24), 0x50FFF0u);
  EXPECT_EQ(r.Get(12), 0x012u);  // straddles the first word boundary
  EXPECT_EQ(r.Get(32), 0x3456789Au);
  EXPECT_EQ(r.Get(8), 0xBCu);
  EXPECT_EQ(r.Get(32), 0u);  // past the end
  EXPECT_EQ(r.Get(32), 0u);
  // A record shorter than one word: the rest reads as zero, nothing past it is touched.
  const auto one = std::make_unique<std::uint8_t[]>(1);
  one[0] = 0xFF;
  r.Init(one.get(), 1);
  EXPECT_EQ(r.Show(16), 0xFF00u);
}

TEST(CompactDecoder, InitChecksTheSize) {
  struct Case {
    int width, height;
    bool ok;
  } cases[] = {{16, 16, true},    {352, 288, true},  {704, 576, true},   {4096, 16, true},  {0, 288, false},
               {352, 0, false},   {360, 288, true},  {352, 280, true},   {1920, 1080, true}, {8, 6, true},
               {361, 288, false}, {352, 281, false}, {4112, 16, false},  {16, 4112, false}};
  for (const Case& c : cases) {
    Decoder d(c.width, c.height);
    EXPECT_EQ(d.ok, c.ok) << c.width << "x" << c.height;
    if (!d.ok) {
      EXPECT_EQ(d.s.currentPicture, nullptr);
    }
  }
  // Decoding on an unequipped state writes nothing.
  CompactDecoderState s{};
  std::uint8_t out[4] = {7, 7, 7, 7};
  const std::uint8_t data[4] = {};
  EXPECT_EQ(DecodeCompactFrame(&s, data, 4, out), -2);
  EXPECT_EQ(out[0], 7);
}

// Every macroblock: cbpc 0, no AC prediction, CBPY value 0, DC size 0 in every block.
TEST(CompactDecoder, IntraPictureOfPredictedDcOnlyIsFlat128) {
  Decoder d(48, 32);
  ASSERT_TRUE(d.ok);
  const Picture picture = Uniform(false, 3, 6, Macroblock{});
  const Bytes data = WritePicture(picture);
  // Header 0 11, then per macroblock 00 0 0011 and the DC sizes 011 x4, 11 x2: 23 bits.
  EXPECT_EQ(data.size(), (3 + 6 * 23 + 7) / 8u);
  EXPECT_EQ(d.Decode(data), 0);
  EXPECT_EQ(d.s.quantiser, 10);
  for (std::uint8_t b : d.out) ASSERT_EQ(b, 128);
}

TEST(CompactDecoder, HeaderGivesTypeAndQuantiser) {
  Decoder d(16, 16);
  ASSERT_TRUE(d.ok);
  BitWriter w;
  w.Put(0b100, 3);  // P picture, quantiser 4
  w.Put(1, 1);      // the one macroblock is not coded
  EXPECT_EQ(d.Decode(w.Finish()), 0);
  EXPECT_EQ(d.s.quantiser, 4);
  EXPECT_EQ(d.s.mbRowAbove[0].mode, -1);
  for (int q = 0; q < 4; ++q) {
    EXPECT_EQ(d.Decode(WritePicture(Uniform(false, q, 1, Macroblock{}))), 0);
    EXPECT_EQ(d.s.quantiser, 2 * (q + 2));
    EXPECT_EQ(d.s.mbRowAbove[0].mode, 2);
  }
}

TEST(CompactDecoder, NotCodedPictureRepeatsTheReferenceExactly) {
  Decoder d(64, 48);
  ASSERT_TRUE(d.ok);
  const std::vector<std::uint8_t> texture = Texture(64, 48);
  d.SetReference(texture);
  EXPECT_EQ(d.Decode(WritePicture(Uniform(true, 1, 12, NotCoded()))), 0);
  EXPECT_EQ(d.Picture(), texture);
  // And the output frame is that picture as Y0 U Y1 V.
  EXPECT_EQ(d.out[0], texture[0]);
  EXPECT_EQ(d.out[1], texture[64 * 48]);
  EXPECT_EQ(d.out[2], texture[1]);
  EXPECT_EQ(d.out[3], texture[64 * 48 + 32 * 24]);
}

// Motion compensation of one macroblock in the middle of a 48x48 picture against the texture,
// computed here sample by sample.
TEST(CompactDecoder, OneVectorMacroblockPredictsFromTheDisplacedReference) {
  const int kW = 48, kH = 48;
  const std::vector<std::uint8_t> ref = Texture(kW, kH);
  const dsp::CompactPlanes planes = dsp::CompactPlaneLayout(kW, kH);
  auto sampleAt = [&](const std::uint8_t* plane, int stride, int px, int py, int vx, int vy) {
    const int x = px + (vx >> 1), y = py + (vy >> 1);
    const int a = plane[y * stride + x], b = plane[y * stride + x + 1];
    const int c = plane[(y + 1) * stride + x], e = plane[(y + 1) * stride + x + 1];
    switch ((vx & 1) | ((vy & 1) << 1)) {
      case 0: return a;
      case 1: return (a + b + 1) >> 1;
      case 2: return (a + c + 1) >> 1;
      default: return (a + b + c + e + 2) >> 2;
    }
  };
  const int vectors[][2] = {{0, 0}, {2, 0}, {1, 0}, {0, 1}, {1, 1}, {-3, 2}, {5, -7}, {-16, -15}};
  for (const auto& v : vectors) {
    Decoder d(kW, kH);
    ASSERT_TRUE(d.ok);
    d.SetReference(ref);
    Picture p = Uniform(true, 0, 9, NotCoded());
    p.macroblocks[4] = OneVector(v[0], v[1]);  // every neighbour is 0, so the difference is the vector
    ASSERT_EQ(d.Decode(WritePicture(p)), 0);
    EXPECT_EQ(d.Vector(1, 1, 3).x, v[0]);
    EXPECT_EQ(d.Vector(1, 1, 3).y, v[1]);
    const std::vector<std::uint8_t> got = d.Picture();
    static constexpr int kR1[4] = {0, 1, 0, 0};
    const int cx = (v[0] >> 1) + kR1[v[0] & 3], cy = (v[1] >> 1) + kR1[v[1] & 3];
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x)
        ASSERT_EQ(got[(16 + y) * kW + 16 + x], sampleAt(ref.data(), kW, 16 + x, 16 + y, v[0], v[1]))
            << v[0] << "," << v[1] << " at " << x << "," << y;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        ASSERT_EQ(got[planes.uOffset + (8 + y) * 24 + 8 + x], sampleAt(ref.data() + planes.uOffset, 24, 8 + x, 8 + y, cx, cy));
        ASSERT_EQ(got[planes.vOffset + (8 + y) * 24 + 8 + x], sampleAt(ref.data() + planes.vOffset, 24, 8 + x, 8 + y, cx, cy));
      }
    // The macroblocks around it are not coded.
    EXPECT_EQ(got[0], ref[0]);
  }
}

TEST(CompactDecoder, OneVectorEqualsFourEqualVectors) {
  // The middle macroblock of 3x3 whose neighbours are not coded: the four-vector predictions are
  // (0, 0, v, v), so the differences (v, v, 0, 0) make four equal vectors; chroma rounds the sum of
  // four to the same vector as one.
  for (int v : {1, 2, 3, -1, -3, 6, 7, -14}) {
    Decoder one(48, 48), four(48, 48);
    ASSERT_TRUE(one.ok && four.ok);
    const std::vector<std::uint8_t> ref = Texture(48, 48);
    one.SetReference(ref);
    four.SetReference(ref);
    Macroblock m4;
    m4.mode = 1;
    m4.vectors = {VectorDifference{v, -v}, VectorDifference{v, -v}, VectorDifference{0, 0}, VectorDifference{0, 0}};
    Picture p1 = Uniform(true, 0, 9, NotCoded());
    Picture p4 = Uniform(true, 0, 9, NotCoded());
    p1.macroblocks[4] = OneVector(v, -v);
    p4.macroblocks[4] = m4;
    p1.macroblocks[4].blocks[5].coefficients = {{0, 3}};
    p4.macroblocks[4].blocks[5].coefficients = {{0, 3}};
    ASSERT_EQ(one.Decode(WritePicture(p1)), 0);
    ASSERT_EQ(four.Decode(WritePicture(p4)), 0);
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(four.Vector(1, 1, k).x, v) << k;
      EXPECT_EQ(four.Vector(1, 1, k).y, -v) << k;
    }
    EXPECT_EQ(one.out, four.out) << "v " << v;
  }
}

TEST(CompactDecoder, VectorsWrapAndFirstRowPredictions) {
  Decoder d(64, 32);
  ASSERT_TRUE(d.ok);
  Picture p = Uniform(true, 0, 8, NotCoded());
  p.macroblocks[0] = OneVector(31, -32);  // prediction 0
  p.macroblocks[1] = OneVector(1, -1);    // from the left's block 1: 31 + 1 wraps to -32, -32 - 1 to 31
  Macroblock four;
  four.mode = 1;
  // Blocks 0 and 1 of a top-row four-vector macroblock predict 0, whatever lies on the left.
  four.vectors = {VectorDifference{4, 6}, VectorDifference{-2, 2}, VectorDifference{0, 0}, VectorDifference{0, 0}};
  p.macroblocks[2] = four;
  p.macroblocks[3] = OneVector(0, 0);  // takes block 1 of the left: (-2, 2)
  // Second row: median of A (block 1 of the left), B (block 2 above), C (block 2 above-right).
  p.macroblocks[5] = OneVector(0, 0);  // A = 0 (not coded), B = (-32, 31), C = four's block 2
  ASSERT_EQ(d.Decode(WritePicture(p)), 0);
  EXPECT_EQ(d.Vector(0, 0, 0).x, 31);
  EXPECT_EQ(d.Vector(0, 0, 0).y, -32);
  EXPECT_EQ(d.Vector(1, 0, 2).x, -32);
  EXPECT_EQ(d.Vector(1, 0, 2).y, 31);
  EXPECT_EQ(d.Vector(2, 0, 0).x, 4);
  EXPECT_EQ(d.Vector(2, 0, 0).y, 6);
  EXPECT_EQ(d.Vector(2, 0, 1).x, -2);
  EXPECT_EQ(d.Vector(2, 0, 1).y, 2);
  // Block 2: median of the left's block 3 (-32, 31), block 0 (4, 6) and block 1 (-2, 2).
  EXPECT_EQ(d.Vector(2, 0, 2).x, -2);
  EXPECT_EQ(d.Vector(2, 0, 2).y, 6);
  EXPECT_EQ(d.Vector(3, 0, 0).x, -2);
  EXPECT_EQ(d.Vector(3, 0, 0).y, 2);
  // (1,1): A = 0, B = (-32, 31), C = block 2 of (2,0) = (-2, 6) -> (-2, 6).
  EXPECT_EQ(d.Vector(1, 1, 0).x, -2);
  EXPECT_EQ(d.Vector(1, 1, 0).y, 6);
  for (int x = 0; x < 4; ++x)
    if (x != 1) {
      EXPECT_EQ(d.Vector(x, 1, 0).x, 0);
    }
  // PredictBlockVector for (3,1), block 1: this block 0 (0), above block 3 = (-2, 2), C outside = 0.
  EXPECT_EQ(PredictBlockVector(&d.s, 3, 1, 1).x, 0);
  // (2,1), block 0: the left's block 1 (-2, 6), blocks 2 and 3 above (-2, 6).
  EXPECT_EQ(PredictBlockVector(&d.s, 2, 1, 0).x, -2);
  EXPECT_EQ(PredictBlockVector(&d.s, 2, 1, 0).y, 6);
}

TEST(CompactDecoder, SameContentThroughEveryEscapeDecodesAlike) {
  // Pictures whose coefficients are coded the natural way (table code, escape 1 for levels above
  // the table, escape 2 for runs beyond it), and the same levels all through the fixed-length
  // escape: the offsets of escapes 1 and 2 must land on the same levels and runs.
  auto build = [](bool allFixed) {
    const Escape e = allFixed ? kEscapeFixed : kAuto;
    std::vector<Picture> pictures;
    Picture i = Uniform(false, 1, 4, Macroblock{});
    for (Macroblock& mb : i.macroblocks) {
      mb.acPrediction = true;
      mb.blocks[0].dc = -5;
      mb.blocks[0].coefficients = {{0, 30, e}, {2, -3, e}, {1, 7, e}};  // escape 1, table, escape 2
      mb.blocks[3].dc = 300;
      mb.blocks[3].coefficients = {{0, 12, e}, {20, 1, e}};
      mb.blocks[4].coefficients = {{5, -200, kEscapeFixed}};
    }
    i.macroblocks[1].blocks[1].coefficients = {{1, 5, e}};  // last 1, run 1: escape 1
    pictures.push_back(i);
    Picture p = Uniform(true, 2, 4, OneVector(2, -2));
    for (Macroblock& mb : p.macroblocks) {
      mb.blocks[0].coefficients = {{0, 14, e}, {3, -2, e}};
      mb.blocks[2].coefficients = {{11, 2, e}};
      mb.blocks[5].coefficients = {{45, 1, e}};  // beyond the longest run of last 1: escape 2
    }
    pictures.push_back(p);
    return pictures;
  };
  auto decode = [](const std::vector<Picture>& pictures) {
    Decoder d(32, 32);
    std::vector<std::uint8_t> all;
    for (const Picture& p : pictures) {
      EXPECT_EQ(d.Decode(WritePicture(p)), 0);
      all.insert(all.end(), d.out.begin(), d.out.end());
    }
    return all;
  };
  EXPECT_NE(WritePicture(build(true)[0]), WritePicture(build(false)[0]));
  EXPECT_EQ(decode(build(false)), decode(build(true)));
  // Forcing each escape where it can code the value gives the same bytes as well.
  auto forced = [&](Escape intra, Escape inter) {
    std::vector<Picture> pictures = build(false);
    pictures[0].macroblocks[0].blocks[0].coefficients[0].escape = intra;
    pictures[1].macroblocks[0].blocks[5].coefficients[0].escape = inter;
    return decode(pictures);
  };
  EXPECT_EQ(forced(kEscapeLevel, kEscapeRun), decode(build(true)));
}

TEST(CompactDecoder, AcPredictionFlagChoosesScanAndAcOnly) {
  // Block 0: DC difference 10 (prediction 128 from nothing). Block 1: its left neighbour (block 0)
  // differs from the one above-left, so both DC and AC come from the left (direction 2).
  // Its coefficient (run 1) lands on scan position 2: zigzag index 8, alternate-vertical 16.
  struct Case {
    bool acPrediction;
    int direction;
    int firstColumn1, firstColumn2;  // predictors[8], predictors[9] of block 1
  } cases[] = {{false, 0, 5, 0}, {true, 2, 0, 5}};
  for (const Case& c : cases) {
    Decoder d(16, 16);
    Macroblock mb;
    mb.acPrediction = c.acPrediction;
    mb.blocks[0].dc = 10;
    mb.blocks[1].coefficients = {{1, 5}};
    ASSERT_EQ(d.Decode(WritePicture(Uniform(false, 0, 1, mb))), 0);
    const CompactMacroblockInfo& info = d.s.mbRowAbove[0];
    EXPECT_EQ(info.direction[1], c.direction);
    EXPECT_EQ(info.predictors[0][0], 138 * 8);
    EXPECT_EQ(info.predictors[1][0], 138 * 8);  // DC predicted from the left either way
    EXPECT_EQ(info.predictors[1][8], c.firstColumn1);
    EXPECT_EQ(info.predictors[1][9], c.firstColumn2);
  }
}

TEST(CompactDecoder, AcPredictionAddsTheNeighboursFirstRow) {
  // Macroblock (0,1), block 0: left and above-left are missing (1024 each), the block above has
  // DC 148, so |b - c| > |a - b| and the prediction comes from above (direction 1).
  Decoder d(16, 32);
  Picture p = Uniform(false, 0, 2, Macroblock{});
  p.macroblocks[0].blocks[2].dc = 20;
  p.macroblocks[0].blocks[2].coefficients = {{0, 4}, {0, -2}};  // first row positions 1 and 2
  p.macroblocks[1].acPrediction = true;
  p.macroblocks[1].blocks[0].coefficients = {{0, 1}};  // alternate-horizontal position 1 = index 1
  ASSERT_EQ(d.Decode(WritePicture(p)), 0);
  const CompactMacroblockInfo& info = d.s.mbRowAbove[0];  // the second row, after the last swap
  EXPECT_EQ(info.direction[0], 1);
  EXPECT_EQ(info.predictors[0][0], 148 * 8);
  EXPECT_EQ(info.predictors[0][1], 5);  // 1 + the 4 of the block above
  // The -2 above sits in its first column (zigzag position 2 of a block without AC prediction).
  EXPECT_EQ(info.predictors[0][2], 0);
}

TEST(CompactDecoder, DcSizeAboveEightSkipsItsMarkerWhateverItsValue) {
  std::vector<std::uint8_t> outputs[2];
  for (int marker = 0; marker < 2; ++marker) {
    Decoder d(32, 16);
    Picture p = Uniform(false, 0, 2, Macroblock{});
    p.macroblocks[0].blocks[0].dc = 300;
    p.macroblocks[0].blocks[0].marker = marker;
    p.macroblocks[0].blocks[4].dc = -400;
    p.macroblocks[0].blocks[4].marker = marker;
    ASSERT_EQ(d.Decode(WritePicture(p)), 0);
    EXPECT_EQ(d.s.mbRowAbove[0].predictors[0][0], (128 + 300) * 8);
    EXPECT_EQ(d.s.mbRowAbove[0].predictors[4][0], (128 - 400) * 8);
    EXPECT_EQ(d.s.mbRowAbove[1].predictors[5][0], 1024);
    outputs[marker] = d.out;
  }
  EXPECT_EQ(outputs[0], outputs[1]);
}

TEST(CompactDecoder, BlockEndsAtPosition63AndAtAnInvalidCode) {
  // Inter block: a coefficient at scan position 63 without the last flag, then a stray one that
  // ends the block (it is read, not placed); the next block follows. Same pictures as without the
  // stray coefficient.
  auto decode = [](bool stray) {
    Decoder d(16, 16);
    d.SetReference(Texture(16, 16));
    Macroblock mb = OneVector(0, 0);
    mb.blocks[0].coefficients = {{0, 9}, {62, 1, kAuto, stray ? 0 : 1}};
    if (stray) mb.blocks[0].coefficients.push_back({0, 7, kAuto, 0});
    mb.blocks[1].coefficients = {{2, -4}};
    EXPECT_EQ(d.Decode(WritePicture(Uniform(true, 0, 1, mb))), 0);
    return d.out;
  };
  EXPECT_EQ(decode(true), decode(false));
  // The last block of a picture without a last flag: the zeros past the data start no code.
  auto intra = [](int last) {
    Decoder d(16, 16);
    Macroblock mb;
    mb.blocks[5].coefficients = {{3, 2, kAuto, last}};
    EXPECT_EQ(d.Decode(WritePicture(Uniform(false, 0, 1, mb))), 0);
    return d.out;
  };
  EXPECT_EQ(intra(0), intra(1));
}

TEST(CompactDecoder, CbpyPatternsWithoutACodeReadAsZero) {
  // "000000" as CBPY: value 0 and no bits used, so the luma DC size "00000000001" (size 12)
  // starts at the same position.
  Decoder d(16, 16);
  BitWriter w;
  PutHeader(w, false, 0);
  w.Put(0, 2);   // cbpc
  w.Put(0, 1);   // no AC prediction
  w.Put(0, 6);
  w.Put(1, 5);
  w.Put(0xFFF, 12);  // differential of size 12: 4095
  w.Put(1, 1);       // marker
  for (int i = 1; i < 4; ++i) PutDcSize(w, 0, true);
  PutDcSize(w, 0, false);
  PutDcSize(w, 0, false);
  ASSERT_EQ(d.Decode(w.Finish()), 0);
  EXPECT_EQ(d.s.mbRowAbove[0].cbp, 0);
  EXPECT_EQ(d.s.mbRowAbove[0].predictors[0][0], static_cast<std::int16_t>((128 + 4095) * 8));
}

TEST(CompactDecoder, InvalidDcSizeOrVectorCodeIsAnErrorAndKeepsTheReference) {
  const std::vector<std::uint8_t> ref = Texture(32, 32);
  struct Case {
    const char* what;
    bool predicted;
  } cases[] = {{"luma DC size", false}, {"chroma DC size", false}, {"vector x", true}, {"vector y", true}};
  // Each case also after two pictures of nothing coded, when every macroblock already equals the
  // reference: the one a bad code leaves half written must still be copied again whole.
  for (int run = 0; run < 8; ++run) {
    const Case& c = cases[run / 2];
    const bool afterStill = run % 2 == 1;
    SCOPED_TRACE(afterStill ? "after still pictures" : "first picture");
    Decoder d(32, 32);
    d.SetReference(ref);
    if (afterStill) {
      for (int k = 0; k < 2; ++k) ASSERT_EQ(d.Decode(WritePicture(Uniform(true, 0, 4, NotCoded()))), 0);
      ASSERT_EQ(d.Picture(), ref);
    }
    BitWriter w;
    PutHeader(w, c.predicted, 0);
    if (!c.predicted) {
      PutMacroblock(w, false, Macroblock{});  // the first macroblock decodes
      w.Put(0, 3);                            // cbpc 0, no AC prediction
      PutCbpy(w, 0);
      if (std::string(c.what) == "chroma DC size")
        for (int i = 0; i < 4; ++i) PutDcSize(w, 0, true);
      w.Put(0, 12);
      w.Put(0xFFFFFFFF, 32);
    } else {
      PutMacroblock(w, true, NotCoded());
      w.Put(0, 1);  // coded
      w.Put(1, 1);  // mode 0, cbpc 0
      PutCbpy(w, 15);
      if (std::string(c.what) == "vector y") PutMotionDifference(w, 3);
      w.Put(0, 12);  // no motion code starts with twelve zeros
      w.Put(0xFFFFFFFF, 32);
    }
    std::fill(d.out.begin(), d.out.end(), 0x55);
    EXPECT_EQ(d.Decode(w.Finish()), -1) << c.what;
    const std::vector<std::uint8_t> got = d.Picture();
    // The bad macroblock and everything after it repeat the reference.
    for (int y = 0; y < 16; ++y)
      for (int x = 16; x < 32; ++x) ASSERT_EQ(got[y * 32 + x], ref[y * 32 + x]) << c.what;
    for (int y = 16; y < 32; ++y)
      for (int x = 0; x < 32; ++x) ASSERT_EQ(got[y * 32 + x], ref[y * 32 + x]) << c.what;
    if (!c.predicted) {
      EXPECT_EQ(got[0], 128) << c.what;  // the first macroblock decoded
    }
    EXPECT_NE(d.out[0], 0x55) << "the picture is written all the same";
  }
}

TEST(CompactDecoder, TruncatedAndEmptyPayloadsDecodeWithinBounds) {
  Picture p = Uniform(false, 2, 20, Macroblock{});
  for (Macroblock& mb : p.macroblocks) {
    mb.acPrediction = true;
    mb.blocks[0].coefficients = {{0, 3}, {4, -1}, {10, 2, kEscapeFixed}};
  }
  const Bytes full = WritePicture(p);
  Decoder d(80, 64);
  for (std::size_t n = 0; n <= full.size(); ++n) {
    // A copy of exactly n bytes, so a read past it is a sanitizer error.
    auto copy = std::make_unique<std::uint8_t[]>(n + 1);
    std::memcpy(copy.get(), full.data(), n);
    const int result = DecodeCompactFrame(&d.s, n ? copy.get() : nullptr, static_cast<std::int32_t>(n), d.out.data());
    EXPECT_TRUE(result == 0 || result == -1);
  }
  EXPECT_EQ(DecodeCompactFrame(&d.s, full.data(), -5, d.out.data()), -1);  // read as empty: DC size of zeros
}

TEST(CompactDecoder, PredictedPictureBuildsOnTheLastDecodedPicture) {
  // I picture flat 128 + a DC step in one block, then a P picture that moves it by 8 samples.
  Decoder d(32, 16);
  Picture i = Uniform(false, 0, 2, Macroblock{});
  i.macroblocks[0].blocks[0].dc = 40;                                  // block (0,0) of Y -> 168
  i.macroblocks[0].blocks[1].dc = -40;                                 // back to 128 (predicted from block 0)
  i.macroblocks[0].blocks[2].dc = -40;                                 // from block 0 as well? see below
  ASSERT_EQ(d.Decode(WritePicture(i)), 0);
  const std::vector<std::uint8_t> first = d.Picture();
  EXPECT_EQ(first[0], 168);
  EXPECT_EQ(first[8], 128);
  Picture p = Uniform(true, 0, 2, NotCoded());
  p.macroblocks[1] = OneVector(-32, 0);  // 16 samples left: macroblock 1 shows macroblock 0
  ASSERT_EQ(d.Decode(WritePicture(p)), 0);
  const std::vector<std::uint8_t> second = d.Picture();
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) ASSERT_EQ(second[y * 32 + 16 + x], first[y * 32 + x]);
}

// A picture that is not whole macroblocks: its whole macroblocks decode as they do in a picture of
// just those, every sample past them is black, and a picture smaller than one macroblock is black.
TEST(CompactDecoder, PictureNotWholeMacroblocksDecodesItsMacroblocksAndBlackPastThem) {
  struct Case {
    int width, height;
  };
  for (const Case c : {Case{40, 24}, Case{350, 286}, Case{176, 120}, Case{8, 6}}) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    const int cw = c.width & ~15, ch = c.height & ~15;
    Decoder d(c.width, c.height);
    ASSERT_TRUE(d.ok);
    std::unique_ptr<Decoder> whole = cw > 0 && ch > 0 ? std::make_unique<Decoder>(cw, ch) : nullptr;
    for (int i = 0; i < 4; ++i) {
      const Bytes picture =
          cw > 0 && ch > 0 ? SyntheticCompactPicture(cw, ch, i, 3) : WritePicture(Uniform(false, 0, 0, {}));
      std::fill(d.out.begin(), d.out.end(), 0x55);
      ASSERT_EQ(d.Decode(picture), 0) << "picture " << i;
      if (whole) {
        ASSERT_EQ(whole->Decode(picture), 0) << "picture " << i;
      }
      for (int r = 0; r < c.height; ++r)
        for (int x = 0; x < c.width; ++x) {
          const std::uint8_t* got = &d.out[2 * (static_cast<std::size_t>(r) * c.width + x)];
          if (r < ch && x < cw) {
            const std::uint8_t* want = &whole->out[2 * (static_cast<std::size_t>(r) * cw + x)];
            ASSERT_EQ(got[0], want[0]) << "picture " << i << " at " << x << "," << r;
            ASSERT_EQ(got[1], want[1]) << "picture " << i << " at " << x << "," << r;
          } else {
            ASSERT_EQ(got[0], 16) << "picture " << i << " at " << x << "," << r;
            ASSERT_EQ(got[1], 128) << "picture " << i << " at " << x << "," << r;
          }
        }
    }
  }
}

// In a picture one macroblock wide and high a half-sample vector cannot keep its extra sample
// inside the picture (nor the chroma's inside its 8 x 8 plane): the prediction drops the half
// sample and copies the reference, reading nothing outside the plane.
TEST(CompactDecoder, HalfSampleThatCannotFitIsDroppedInASixteenWidePicture) {
  Decoder d(16, 16);
  ASSERT_TRUE(d.ok);
  const std::vector<std::uint8_t> ref = Texture(16, 16);
  for (const auto& [vx, vy] : {std::pair{1, 0}, std::pair{0, 1}, std::pair{1, 1}, std::pair{3, -1}}) {
    d.SetReference(ref);
    ASSERT_EQ(d.Decode(WritePicture(Uniform(true, 0, 1, OneVector(vx, vy)))), 0);
    EXPECT_EQ(d.Picture(), ref) << vx << "," << vy;
  }
}

// Whether macroblock m of two planar pictures of width w and height h holds the same samples.
bool SameMacroblock(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int w, int h, int m) {
  const int x = m % (w / 16), y = m / (w / 16);
  for (int r = 0; r < 16; ++r)
    if (std::memcmp(&a[(16 * y + r) * w + 16 * x], &b[(16 * y + r) * w + 16 * x], 16) != 0) return false;
  for (const std::size_t plane : {std::size_t(w) * h, std::size_t(w) * h * 5 / 4})
    for (int r = 0; r < 8; ++r) {
      const std::size_t at = plane + std::size_t(8 * y + r) * (w / 2) + 8 * x;
      if (std::memcmp(&a[at], &b[at], 8) != 0) return false;
    }
  return true;
}

// Macroblocks turn from coded to not coded and back, and an intra picture comes between
// predicted ones: a not-coded macroblock always shows the picture before, sample for sample.
TEST(CompactDecoder, NotCodedMacroblocksShowThePictureBeforeThroughEveryChange) {
  const int w = 64, h = 48, count = (w / 16) * (h / 16);
  Decoder d(w, h);
  ASSERT_TRUE(d.ok);
  d.SetReference(Texture(w, h));
  std::mt19937 rng(5);
  std::vector<int> lastMode(count, -1);
  int notCodedAfterCoded = 0, notCodedAfterIntra = 0;
  for (int k = 0; k < 40; ++k) {
    const bool intra = k == 20;
    Picture p = Uniform(!intra, 1, count, intra ? Macroblock{} : NotCoded());
    for (Macroblock& mb : p.macroblocks) {
      if (intra) {
        mb.blocks[0].dc = static_cast<int>(rng() % 41) - 20;
      } else if (rng() % 3 == 0) {
        mb = OneVector(static_cast<int>(rng() % 9) - 4, static_cast<int>(rng() % 9) - 4);
        mb.blocks[0].coefficients = {Coefficient{0, static_cast<int>(rng() % 5) + 1}};
      }
    }
    const std::vector<std::uint8_t> before = d.Picture();
    ASSERT_EQ(d.Decode(WritePicture(p)), 0) << "picture " << k;
    const std::vector<std::uint8_t> after = d.Picture();
    for (int m = 0; m < count; ++m) {
      const int mode = p.macroblocks[m].mode;
      if (mode == -1) {
        EXPECT_TRUE(SameMacroblock(before, after, w, h, m)) << "picture " << k << ", macroblock " << m;
        notCodedAfterCoded += lastMode[m] == 0;
        notCodedAfterIntra += lastMode[m] == 2;
      }
      lastMode[m] = mode;
    }
  }
  // The sequence did what it is for.
  EXPECT_GT(notCodedAfterCoded, 10);
  EXPECT_GT(notCodedAfterIntra, 3);
}

}  // namespace
}  // namespace dvr
