// The recorder's compact video stream (format tag 4321): one picture per video record, coded with
// the MPEG-4 simple-profile tools but without start codes or headers. A 3-bit picture header (type,
// quantiser 4/6/8/10) is followed by the 16x16 macroblocks of an intra or predicted picture.
//
// One CompactDecoderState per decoder; InitCompactDecoder equips it for its picture size,
// DecodeCompactFrame turns one record payload into a Yuy2Frame, FreeCompactDecoder releases it.
// All pixel work goes through the DSP function table the decoder took when it was equipped.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decoding/dsp/dsp_table.h"

namespace dvr {

// One entry of the 12-bit coefficient lookup. level 0 marks a pattern that starts no code.
struct CompactVlcEntry {
  std::uint16_t length;  // code bits without the sign bit
  std::uint8_t last;
  std::uint8_t run;
  std::int16_t level;  // magnitude
};

// [0] inter, [1] intra; filled by BuildCompactVlcTables.
extern CompactVlcEntry CompactVlcTable[2][4096];
// [intra][last][run]: the largest level the coefficient table codes for that run (0: none).
extern std::uint8_t MaxLevel[2][2][64];
// [intra][last][level]: the largest run the coefficient table codes for that level (0: none).
extern std::uint8_t MaxRun[2][2][64];

// Fills the tables above. Runs its work once per process; later calls (from any thread) return at once.
void BuildCompactVlcTables();

// The largest picture side the decoder accepts.
inline constexpr int kCompactMaxSide = 4096;

struct CompactMotionVector {
  std::int8_t x, y;  // half samples, always -32..31
};

struct CompactMacroblockInfo {
  std::int32_t mode;               // -1 not coded, 0 one vector, 1 four vectors, 2 intra
  std::int16_t predictors[6][15];  // [0] DC level x 8, [1..7] first row, [8..14] first column
  std::uint8_t direction[6];       // 0 none, 1 from above, 2 from the left
  std::uint8_t cbp;                // bit 5 - i: block i carries coefficients
};

// Reads most significant bit first from big-endian 32-bit words; bytes at or past `end` read as 0.
struct CompactBitReader {
  std::uint32_t bufA;  // current 32 bits
  std::uint32_t bufB;  // following 32 bits
  std::uint32_t pos;   // bits of bufA consumed, 0..31
  const std::uint8_t* next;  // the word after bufB is at next + 8
  const std::uint8_t* start;
  const std::uint8_t* end;

  void Init(const std::uint8_t* data, std::size_t length);
  std::uint32_t Show(int n) const;  // n in 1..32
  void Skip(int n);                 // n in 0..32
  std::uint32_t Get(int n) {
    const std::uint32_t v = Show(n);
    Skip(n);
    return v;
  }

 private:
  std::uint32_t WordAt(std::size_t offset) const;
};

struct CompactDecoderState {
  std::uint16_t width;
  std::uint16_t height;
  std::int16_t* levels;
  std::int16_t* coeffs;
  std::uint8_t quantiser;
  std::uint8_t* currentPicture;    // Y, then U, then V in one buffer
  std::uint8_t* referencePicture;  // the last decoded picture, same layout
  std::uint8_t* mbScratch;         // prediction Y at 0, U at 256, V at 320; coeffs at 384, levels at 512
  CompactMacroblockInfo* mbRowCurrent;
  CompactMacroblockInfo* mbRowAbove;
  CompactMotionVector (*vectorField)[4];
  CompactBitReader bitReader;
  const DspFunctionTable* dsp;  // the table taken at InitCompactDecoder
  // Per macroblock: 1 while its samples in the two pictures are equal, so a not-coded macroblock
  // needs no copy. Equality holds whichever picture is the reference, so it survives the swap
  // after each picture; every write into the current picture keeps it true.
  std::uint8_t* sameAsReference;
  // The whole macroblocks of the picture, which the pictures above hold (width and height rounded
  // down to multiples of 16), and for a picture that is not whole macroblocks their Yuy2Frame.
  std::uint16_t codedWidth;
  std::uint16_t codedHeight;
  std::uint8_t* codedFrame;
};

// Equips `s` (width and height set, everything else zero). 0, or -1 when the size is zero, odd or
// above kCompactMaxSide, or memory is missing; on -1 nothing stays allocated. The stream codes the
// picture's whole macroblocks; the columns and rows past them (a size that is not a multiple of
// 16) show black. The pictures start black (Y 16, U and V 128), the reference of a P picture that
// comes first.
int InitCompactDecoder(CompactDecoderState* s);

// Releases what InitCompactDecoder allocated; the state may be equipped again afterwards.
void FreeCompactDecoder(CompactDecoderState* s);

// Decodes one record payload and writes the picture to `out` (2 x width x height bytes). Every
// call writes a picture. 0 when the payload decoded; -1 when a DC size or motion vector code was
// not a valid pattern: the macroblocks from that one on repeat the reference picture. -2 for a
// state that was not equipped (nothing written).
int DecodeCompactFrame(CompactDecoderState* s, const std::uint8_t* data, std::int32_t length, std::uint8_t* out);

// The prediction of block k (0..3) of the four-vector macroblock (x, y) from the vector field.
CompactMotionVector PredictBlockVector(const CompactDecoderState* s, int x, int y, int k);
// The prediction of the vector of the one-vector macroblock (x, y).
CompactMotionVector PredictMotionVector(const CompactDecoderState* s, int x, int y);

// One 8x8 block of motion compensation: case 0 copy, 1 horizontal, 2 vertical, 3 both half samples.
void CompensateBlock8x8(const DspFunctionTable& dsp, std::uint8_t* dst, const std::uint8_t* src, int halfCase,
                        int dstStride, int srcStride);

}  // namespace dvr
