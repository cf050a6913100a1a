// Hand-coded macroblocks: the corners of the macroblock syntax and of dequantisation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "decoding/dsp/mpeg4_idct.h"
#include "decoding/mp4codec/tests/mpeg4_hand_coded.h"

namespace dvr {
namespace {

using mp4test::Bytes;
using namespace mp4test::handcoded;

// Hand-coded I-VOPs of one macroblock (16 x 16, quantiser 4 unless said): the macroblock syntax
// corners.
TEST_F(Mpeg4Headers, HandCodedIntraMacroblocks) {
  struct Case {
    const char* what;
    int dcThreshold;            // intra_dc_vlc_thr
    void (*body)(BitWriter&);   // the macroblock
    bool damaged;
    int luma;                   // every luma sample
    int chroma = 128;           // every chroma sample
    int quant = 4;              // vop_quant, in quantPrecision bits
    int quantPrecision = 5;
  };
  // DC sizes: luma "011" size 0, "11" size 1; chroma "11" size 0.
  const Case cases[] = {
      {"DC coded with the AC codes (threshold 7)", 7,
       [](BitWriter& w) {
         w.Put(1, 1);    // MCBPC: intra, no chroma coded
         w.Put(0, 1);    // ac_pred_flag
         w.Put(0x2, 5);  // CBPY 8: block 0 only
         w.Put(0x7, 4);  // last 1, run 0, level 1 (the DC: 128 predicted + 1)
         w.Put(0, 1);    // sign +
       },
       false, 129},
      {"MCBPC stuffing before the macroblock", 0,
       [](BitWriter& w) {
         w.Put(1, 9);  // stuffing
         w.Put(1, 9);  // stuffing
         w.Put(1, 1);  // MCBPC: intra
         w.Put(0, 1);
         w.Put(0x3, 4);  // CBPY 0
         w.Put(0x3, 2), w.Put(1, 1);  // block 0: DC size 1, +1
         for (int b = 1; b < 4; ++b) w.Put(0x3, 3);
         w.Put(0x3, 2), w.Put(0x3, 2);
       },
       false, 129},
      {"a coefficient run past position 63 ends its block", 0,
       [](BitWriter& w) {
         w.Put(1, 1);
         w.Put(0, 1);
         w.Put(0x2, 5);  // CBPY 8: block 0 coded
         w.Put(0x3, 3);  // block 0: DC size 0
         w.Put(0x3, 7), w.Put(0x3, 2);  // escape, fixed length:
         w.Put(1, 1), w.Put(63, 6), w.Put(1, 1), w.Put(5, 12), w.Put(1, 1);  // last, run 63, level 5
         for (int b = 1; b < 4; ++b) w.Put(0x3, 3);
         w.Put(0x3, 2), w.Put(0x3, 2);
       },
       true, 128},
      // The DC scalers of quantiser 300 (a 9-bit quantiser precision): luma 2q - 16 = 584, chroma
      // q - 6 = 294; the prediction 1024 divided by them to the nearest is 2 and 3.
      {"DC scalers of a quantiser above 31", 0,
       [](BitWriter& w) {
         w.Put(1, 1);
         w.Put(0, 1);
         w.Put(0x3, 4);  // CBPY 0
         for (int b = 0; b < 4; ++b) w.Put(0x3, 3);
         w.Put(0x3, 2), w.Put(0x3, 2);
       },
       false, 2 * 584 / 8, 3 * 294 / 8, 300, 9},
  };
  for (const Case& c : cases) {
    Layer l;
    l.width = 16;
    l.height = 16;
    l.not8Bit = c.quantPrecision != 5;
    l.quantPrecision = c.quantPrecision;
    ASSERT_GT(Decode(Headers(l)), 0) << c.what;
    BitWriter w;
    w.StartCode(0x1B6);
    w.Put(0, 2);  // I-VOP
    w.Put(0, 1);
    w.Put(1, 1);
    w.Put(3, 5);
    w.Put(1, 1);
    w.Put(1, 1);  // coded
    w.Put(static_cast<std::uint32_t>(c.dcThreshold), 3);
    w.Put(static_cast<std::uint32_t>(c.quant), c.quantPrecision);
    c.body(w);
    w.Stuff();
    picture_ = CodecPicture{};
    std::vector<std::uint8_t> y(256), u(64), v(64);
    picture_.type = PictureType::Planar;
    picture_.planes[0] = y.data();
    picture_.planes[1] = u.data();
    picture_.planes[2] = v.data();
    picture_.strides[0] = 16;
    picture_.strides[1] = picture_.strides[2] = 8;
    int used = 0;
    ASSERT_EQ(DecodeVideo(&context_, &picture_, &used, w.data().data(), static_cast<int>(w.data().size())), 0)
        << c.what;
    EXPECT_EQ(State()->damaged, c.damaged) << c.what;
    // Blocks 1 to 3 predict their DC from block 0.
    EXPECT_EQ(y, std::vector<std::uint8_t>(256, static_cast<std::uint8_t>(c.luma))) << c.what;
    EXPECT_EQ(u, std::vector<std::uint8_t>(64, static_cast<std::uint8_t>(c.chroma))) << c.what;
    EXPECT_EQ(v, std::vector<std::uint8_t>(64, static_cast<std::uint8_t>(c.chroma))) << c.what;
  }
}

// A quantiser above 81 (9-bit quantiser precision) takes a coded inter level past the 12-bit range:
// the value is limited to -2048..2047 before the transform. A grey I-VOP at quantiser 300, then a
// P-VOP at 500 whose one macroblock has no motion and one coefficient in block 0: level +-2 at scan
// position 1, 2 x 500 x 2 + 499 = 2499.
TEST_F(Mpeg4Headers, InterLevelsOfLargeQuantisersAreLimited) {
  Layer l;
  l.width = l.height = 16;
  l.not8Bit = 1;
  l.quantPrecision = 9;
  ASSERT_GT(Decode(Headers(l)), 0);
  const auto vop = [](int type, int quant, const auto& body) {
    BitWriter w;
    w.StartCode(0x1B6);
    w.Put(static_cast<std::uint32_t>(type), 2);
    w.Put(0, 1), w.Put(1, 1), w.Put(3, 5), w.Put(1, 1), w.Put(1, 1);  // time, coded
    if (type == 1) w.Put(0, 1);  // rounding type
    w.Put(0, 3);
    w.Put(static_cast<std::uint32_t>(quant), 9);
    if (type == 1) w.Put(1, 3);  // fcode
    body(w);
    w.Stuff();
    return w.data();
  };
  const int grey = 2 * 584 / 8;  // as in HandCodedIntraMacroblocks
  const auto expected = [&](int value) {
    alignas(16) std::int16_t block[64] = {};
    block[1] = static_cast<std::int16_t>(value);
    Mpeg4Idct8x8Portable(block);
    std::vector<std::uint8_t> samples;
    for (int k = 0; k < 64; ++k) samples.push_back(static_cast<std::uint8_t>(std::clamp(grey + block[k], 0, 255)));
    return samples;
  };
  ASSERT_NE(expected(2047), expected(2499));
  ASSERT_NE(expected(-2048), expected(-2499));
  for (const int sign : {0, 1}) {
    ASSERT_EQ(Decode(vop(0, 300, [](BitWriter& w) {
                w.Put(1, 1), w.Put(0, 1), w.Put(0x3, 4);  // intra, no AC prediction, CBPY 0
                for (int b = 0; b < 4; ++b) w.Put(0x3, 3);  // DC size 0
                w.Put(0x3, 2), w.Put(0x3, 2);
              })),
              0);
    std::vector<std::uint8_t> y(256), u(64), v(64);
    picture_ = CodecPicture{};
    picture_.type = PictureType::Planar;
    picture_.planes[0] = y.data(), picture_.planes[1] = u.data(), picture_.planes[2] = v.data();
    picture_.strides[0] = 16;
    picture_.strides[1] = picture_.strides[2] = 8;
    const Bytes p = vop(1, 500, [&](BitWriter& w) {
      w.Put(0, 1), w.Put(1, 1), w.Put(0xB, 4);  // coded, inter, CBPY: block 0
      w.Put(1, 1), w.Put(1, 1);                 // vector 0, 0
      w.Put(0x4, 11), w.Put(static_cast<std::uint32_t>(sign), 1);  // last 1, run 1, level 2
    });
    int used = 0;
    ASSERT_EQ(DecodeVideo(&context_, &picture_, &used, p.data(), static_cast<int>(p.size())), 0);
    EXPECT_FALSE(State()->damaged);
    std::vector<std::uint8_t> block0;
    for (int r = 0; r < 8; ++r) block0.insert(block0.end(), y.begin() + 16 * r, y.begin() + 16 * r + 8);
    EXPECT_EQ(block0, expected(sign ? -2048 : 2047)) << "sign " << sign;
  }
}

}  // namespace
}  // namespace dvr
