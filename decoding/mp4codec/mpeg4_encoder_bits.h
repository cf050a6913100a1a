// The MPEG-4 encoder's side of the standard's code tables: the codes it writes (macroblock types,
// block patterns, motion vector differences, transform coefficients with their escapes, intra DC
// sizes) and what each costs in bits, which the encoder's decisions weigh.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "decoding/mp4codec/mpeg4_bit_writer.h"
#include "decoding/mp4codec/mpeg4_tables.h"

namespace dvr {

struct Mpeg4WriteCode {
  std::uint16_t bits = 0;
  std::uint8_t length = 0;  // 0: no code
};

// The write-side tables, derived from the decoder's lookup tables and code lists, so both sides read
// and write the same codes.
struct Mpeg4WriteTables {
  Mpeg4WriteCode mcbpcIntra[5][4];  // [mode 3/4][cbpc], I-VOPs
  Mpeg4WriteCode mcbpcInter[5][4];  // [mode 0..4][cbpc], P-VOPs
  Mpeg4WriteCode cbpy[16];          // by the intra meaning of the value
  Mpeg4WriteCode motion[33];        // by magnitude, without the sign
  // A coefficient event (last, run, |level| 1..63) without its sign bit, the escape that codes it
  // included: bits << 8 | length; 0 when only the fixed-length third escape codes it.
  std::uint32_t coefficient[2][2][64][64];  // [intra 0/inter 1][last][run][|level|]
};

// Built once on first use (any thread).
const Mpeg4WriteTables& Mpeg4EncoderTables();

inline constexpr int kMpeg4ThirdEscapeBits = 30;

// Bits of one coefficient event, its sign included.
inline int CoefficientBits(const Mpeg4WriteTables& t, int table, int last, int run, int level) {
  const unsigned magnitude = static_cast<unsigned>(std::abs(level));
  if (magnitude < 64) {
    const std::uint32_t c = t.coefficient[table][last][run][magnitude];
    if (c != 0) return static_cast<int>(c & 0xFF) + 1;
  }
  return kMpeg4ThirdEscapeBits;
}

inline void PutCoefficient(Mpeg4BitWriter& w, const Mpeg4WriteTables& t, int table, int last, int run, int level) {
  const unsigned magnitude = static_cast<unsigned>(std::abs(level));
  if (magnitude < 64) {
    const std::uint32_t c = t.coefficient[table][last][run][magnitude];
    if (c != 0) {
      w.Put((c >> 8) << 1 | (level < 0), static_cast<int>(c & 0xFF) + 1);
      return;
    }
  }
  // The third escape: escape code, mode 11, last, run (6), marker, level (12, two's complement), marker.
  w.Put(3u << 23 | 3u << 21 | static_cast<std::uint32_t>(last) << 20 | static_cast<std::uint32_t>(run) << 14 |
            1u << 13 | (static_cast<std::uint32_t>(level) & 0xFFF) << 1 | 1u,
        kMpeg4ThirdEscapeBits);
}

// The block's levels in scan order (`scanned`) and the mask of its non-zero scan positions (bit p
// for position p). The SSE2 form and its portable twin give the same results.
std::uint64_t ScanLevels(const std::int16_t* levels, const std::uint8_t* scan, std::int16_t* scanned);
std::uint64_t ScanLevelsPortable(const std::int16_t* levels, const std::uint8_t* scan, std::int16_t* scanned);

// Writes the events of the scanned block's positions in `mask` (positions below the first one
// counted as its run from `start`); BlockBits counts them.
void PutBlock(Mpeg4BitWriter& w, const Mpeg4WriteTables& t, int table, const std::int16_t* scanned, std::uint64_t mask,
              int start);
int BlockBits(const Mpeg4WriteTables& t, int table, const std::int16_t* scanned, std::uint64_t mask, int start);

// The intra DC difference: its size code (luma or chroma table), the value and a marker above 8 bits.
void PutDc(Mpeg4BitWriter& w, bool luma, int diff);
int DcBits(bool luma, int diff);

// A motion vector difference component with fcode 1 (wrapped into -32..31).
inline int WrapMotion(int d) { return d < -32 ? d + 64 : d > 31 ? d - 64 : d; }
inline int MotionBits(const Mpeg4WriteTables& t, int d) {
  d = WrapMotion(d);
  return t.motion[std::abs(d)].length + (d != 0);
}
inline void PutMotion(Mpeg4BitWriter& w, const Mpeg4WriteTables& t, int d) {
  d = WrapMotion(d);
  const Mpeg4WriteCode c = t.motion[std::abs(d)];
  if (d == 0) w.Put(c.bits, c.length);
  else w.Put(static_cast<std::uint32_t>(c.bits) << 1 | (d < 0), c.length + 1);
}

inline void Put(Mpeg4BitWriter& w, Mpeg4WriteCode c) { w.Put(c.bits, c.length); }

}  // namespace dvr
