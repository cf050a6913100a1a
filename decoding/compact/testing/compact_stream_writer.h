// Writes compact stream pictures from scripts: per macroblock its mode, vector differences, and per
// block the DC differential and the coefficients with the escape to code each one with. The tests
// and the recording fixtures use it; no compact stream exists outside the recorder.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace dvr::compactwriter {

using Bytes = std::vector<std::uint8_t>;

// Most significant bit first; Finish pads the last byte with zeros.
class BitWriter {
 public:
  void Put(std::uint32_t value, int bits);
  Bytes Finish() const;
  std::size_t BitCount() const { return bits_.size(); }

 private:
  std::vector<bool> bits_;
};

// How a coefficient is coded: the plain table code when there is one, or the given escape mode
// (1 level offset, 2 run offset, 3 fixed length). kAuto takes the first that can code it.
enum Escape { kAuto = 0, kTable = 4, kEscapeLevel = 1, kEscapeRun = 2, kEscapeFixed = 3 };

struct Coefficient {
  int run = 0;
  int level = 1;       // signed, not 0
  Escape escape = kAuto;
  int last = -1;       // -1: set on the block's final coefficient only
};

struct Block {
  int dc = 0;                             // intra DC differential
  int marker = 1;                         // the bit after a DC size above 8
  std::vector<Coefficient> coefficients;  // empty: the block's cbp bit is clear
};

struct VectorDifference {
  int x = 0, y = 0;  // -32..32 half samples
};

struct Macroblock {
  int mode = 2;  // -1 not coded, 0 one vector, 1 four vectors, 2 intra
  bool acPrediction = false;
  std::array<VectorDifference, 4> vectors{};  // mode 0 uses [0]
  std::array<Block, 6> blocks{};
};

struct Picture {
  bool predicted = false;
  int q = 0;  // 0..3: quantiser 4, 6, 8, 10
  std::vector<Macroblock> macroblocks;  // raster order
};

// The code elements, for tests that compose streams bit by bit.
void PutHeader(BitWriter& w, bool predicted, int q);
void PutCbpy(BitWriter& w, int value);  // the intra meaning
void PutDcSize(BitWriter& w, int size, bool luma);
void PutDcDifferential(BitWriter& w, int value, int marker);
void PutMotionDifference(BitWriter& w, int value);
void PutCoefficient(BitWriter& w, bool intra, int last, int run, int level, Escape escape);
void PutMacroblock(BitWriter& w, bool predicted, const Macroblock& mb);

Bytes WritePicture(const Picture& picture);

// A picture of `count` macroblocks all alike.
Picture Uniform(bool predicted, int q, int count, const Macroblock& mb);

// Picture `index` of a moving test sequence: an intra picture every `keyInterval` pictures (the
// first one included) with textured blocks of differing brightness, and between them predicted
// pictures that pan the whole picture by one sample per picture and touch up a few blocks.
Bytes SyntheticCompactPicture(int width, int height, int index, int keyInterval);

}  // namespace dvr::compactwriter
