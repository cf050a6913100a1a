// The code tables of ISO/IEC 14496-2 Annex B that the decoder needs, and the lookup tables built
// from them.
#include "decoding/mp4codec/mpeg4_tables.h"

#include <algorithm>

namespace dvr {

// Table B-16: intra transform coefficients (code without the sign bit).
const Mpeg4CoefficientCode kMpeg4IntraCoefficientCodes[102] = {
    // last 0, run 0, levels 1..27
    {0x2, 2, 0, 0, 1}, {0x6, 3, 0, 0, 2}, {0xf, 4, 0, 0, 3}, {0xd, 5, 0, 0, 4}, {0xc, 5, 0, 0, 5},
    {0x15, 6, 0, 0, 6}, {0x13, 6, 0, 0, 7}, {0x12, 6, 0, 0, 8}, {0x17, 7, 0, 0, 9}, {0x1f, 8, 0, 0, 10},
    {0x1e, 8, 0, 0, 11}, {0x1d, 8, 0, 0, 12}, {0x25, 9, 0, 0, 13}, {0x24, 9, 0, 0, 14}, {0x23, 9, 0, 0, 15},
    {0x21, 9, 0, 0, 16}, {0x21, 10, 0, 0, 17}, {0x20, 10, 0, 0, 18}, {0xf, 10, 0, 0, 19}, {0xe, 10, 0, 0, 20},
    {0x7, 11, 0, 0, 21}, {0x6, 11, 0, 0, 22}, {0x20, 11, 0, 0, 23}, {0x21, 11, 0, 0, 24}, {0x50, 12, 0, 0, 25},
    {0x51, 12, 0, 0, 26}, {0x52, 12, 0, 0, 27},
    // run 1, levels 1..10
    {0xe, 4, 0, 1, 1}, {0x14, 6, 0, 1, 2}, {0x16, 7, 0, 1, 3}, {0x1c, 8, 0, 1, 4}, {0x20, 9, 0, 1, 5},
    {0x1f, 9, 0, 1, 6}, {0xd, 10, 0, 1, 7}, {0x22, 11, 0, 1, 8}, {0x53, 12, 0, 1, 9}, {0x55, 12, 0, 1, 10},
    // runs 2..14
    {0xb, 5, 0, 2, 1}, {0x15, 7, 0, 2, 2}, {0x1e, 9, 0, 2, 3}, {0xc, 10, 0, 2, 4}, {0x56, 12, 0, 2, 5},
    {0x11, 6, 0, 3, 1}, {0x1b, 8, 0, 3, 2}, {0x1d, 9, 0, 3, 3}, {0xb, 10, 0, 3, 4},
    {0x10, 6, 0, 4, 1}, {0x22, 9, 0, 4, 2}, {0xa, 10, 0, 4, 3},
    {0xd, 6, 0, 5, 1}, {0x1c, 9, 0, 5, 2}, {0x8, 10, 0, 5, 3},
    {0x12, 7, 0, 6, 1}, {0x1b, 9, 0, 6, 2}, {0x54, 12, 0, 6, 3},
    {0x14, 7, 0, 7, 1}, {0x1a, 9, 0, 7, 2}, {0x57, 12, 0, 7, 3},
    {0x19, 8, 0, 8, 1}, {0x9, 10, 0, 8, 2},
    {0x18, 8, 0, 9, 1}, {0x23, 11, 0, 9, 2},
    {0x17, 8, 0, 10, 1}, {0x19, 9, 0, 11, 1}, {0x18, 9, 0, 12, 1}, {0x7, 10, 0, 13, 1}, {0x58, 12, 0, 14, 1},
    // last 1, run 0, levels 1..8
    {0x7, 4, 1, 0, 1}, {0xc, 6, 1, 0, 2}, {0x16, 8, 1, 0, 3}, {0x17, 9, 1, 0, 4}, {0x6, 10, 1, 0, 5},
    {0x5, 11, 1, 0, 6}, {0x4, 11, 1, 0, 7}, {0x59, 12, 1, 0, 8},
    // runs 1..6
    {0xf, 6, 1, 1, 1}, {0x16, 9, 1, 1, 2}, {0x5, 10, 1, 1, 3},
    {0xe, 6, 1, 2, 1}, {0x4, 10, 1, 2, 2},
    {0x11, 7, 1, 3, 1}, {0x24, 11, 1, 3, 2},
    {0x10, 7, 1, 4, 1}, {0x25, 11, 1, 4, 2},
    {0x13, 7, 1, 5, 1}, {0x5a, 12, 1, 5, 2},
    {0x15, 8, 1, 6, 1}, {0x5b, 12, 1, 6, 2},
    // runs 7..20, level 1
    {0x14, 8, 1, 7, 1}, {0x13, 8, 1, 8, 1}, {0x1a, 8, 1, 9, 1}, {0x15, 9, 1, 10, 1}, {0x14, 9, 1, 11, 1},
    {0x13, 9, 1, 12, 1}, {0x12, 9, 1, 13, 1}, {0x11, 9, 1, 14, 1}, {0x26, 11, 1, 15, 1}, {0x27, 11, 1, 16, 1},
    {0x5c, 12, 1, 17, 1}, {0x5d, 12, 1, 18, 1}, {0x5e, 12, 1, 19, 1}, {0x5f, 12, 1, 20, 1},
};

// Table B-17: inter transform coefficients (code without the sign bit).
const Mpeg4CoefficientCode kMpeg4InterCoefficientCodes[102] = {
    // last 0, run 0, levels 1..12
    {0x2, 2, 0, 0, 1}, {0xf, 4, 0, 0, 2}, {0x15, 6, 0, 0, 3}, {0x17, 7, 0, 0, 4}, {0x1f, 8, 0, 0, 5},
    {0x25, 9, 0, 0, 6}, {0x24, 9, 0, 0, 7}, {0x21, 10, 0, 0, 8}, {0x20, 10, 0, 0, 9}, {0x7, 11, 0, 0, 10},
    {0x6, 11, 0, 0, 11}, {0x20, 11, 0, 0, 12},
    // run 1, levels 1..6
    {0x6, 3, 0, 1, 1}, {0x14, 6, 0, 1, 2}, {0x1e, 8, 0, 1, 3}, {0xf, 10, 0, 1, 4}, {0x21, 11, 0, 1, 5},
    {0x50, 12, 0, 1, 6},
    // runs 2..10
    {0xe, 4, 0, 2, 1}, {0x1d, 8, 0, 2, 2}, {0xe, 10, 0, 2, 3}, {0x51, 12, 0, 2, 4},
    {0xd, 5, 0, 3, 1}, {0x23, 9, 0, 3, 2}, {0xd, 10, 0, 3, 3},
    {0xc, 5, 0, 4, 1}, {0x22, 9, 0, 4, 2}, {0x52, 12, 0, 4, 3},
    {0xb, 5, 0, 5, 1}, {0xc, 10, 0, 5, 2}, {0x53, 12, 0, 5, 3},
    {0x13, 6, 0, 6, 1}, {0xb, 10, 0, 6, 2}, {0x54, 12, 0, 6, 3},
    {0x12, 6, 0, 7, 1}, {0xa, 10, 0, 7, 2},
    {0x11, 6, 0, 8, 1}, {0x9, 10, 0, 8, 2},
    {0x10, 6, 0, 9, 1}, {0x8, 10, 0, 9, 2},
    {0x16, 7, 0, 10, 1}, {0x55, 12, 0, 10, 2},
    // runs 11..26, level 1
    {0x15, 7, 0, 11, 1}, {0x14, 7, 0, 12, 1}, {0x1c, 8, 0, 13, 1}, {0x1b, 8, 0, 14, 1}, {0x21, 9, 0, 15, 1},
    {0x20, 9, 0, 16, 1}, {0x1f, 9, 0, 17, 1}, {0x1e, 9, 0, 18, 1}, {0x1d, 9, 0, 19, 1}, {0x1c, 9, 0, 20, 1},
    {0x1b, 9, 0, 21, 1}, {0x1a, 9, 0, 22, 1}, {0x22, 11, 0, 23, 1}, {0x23, 11, 0, 24, 1}, {0x56, 12, 0, 25, 1},
    {0x57, 12, 0, 26, 1},
    // last 1: run 0 levels 1..3, run 1 levels 1..2
    {0x7, 4, 1, 0, 1}, {0x19, 9, 1, 0, 2}, {0x5, 11, 1, 0, 3}, {0xf, 6, 1, 1, 1}, {0x4, 11, 1, 1, 2},
    // runs 2..40, level 1
    {0xe, 6, 1, 2, 1}, {0xd, 6, 1, 3, 1}, {0xc, 6, 1, 4, 1}, {0x13, 7, 1, 5, 1}, {0x12, 7, 1, 6, 1},
    {0x11, 7, 1, 7, 1}, {0x10, 7, 1, 8, 1}, {0x1a, 8, 1, 9, 1}, {0x19, 8, 1, 10, 1}, {0x18, 8, 1, 11, 1},
    {0x17, 8, 1, 12, 1}, {0x16, 8, 1, 13, 1}, {0x15, 8, 1, 14, 1}, {0x14, 8, 1, 15, 1}, {0x13, 8, 1, 16, 1},
    {0x18, 9, 1, 17, 1}, {0x17, 9, 1, 18, 1}, {0x16, 9, 1, 19, 1}, {0x15, 9, 1, 20, 1}, {0x14, 9, 1, 21, 1},
    {0x13, 9, 1, 22, 1}, {0x12, 9, 1, 23, 1}, {0x11, 9, 1, 24, 1}, {0x7, 10, 1, 25, 1}, {0x6, 10, 1, 26, 1},
    {0x5, 10, 1, 27, 1}, {0x4, 10, 1, 28, 1}, {0x24, 11, 1, 29, 1}, {0x25, 11, 1, 30, 1}, {0x26, 11, 1, 31, 1},
    {0x27, 11, 1, 32, 1}, {0x58, 12, 1, 33, 1}, {0x59, 12, 1, 34, 1}, {0x5a, 12, 1, 35, 1}, {0x5b, 12, 1, 36, 1},
    {0x5c, 12, 1, 37, 1}, {0x5d, 12, 1, 38, 1}, {0x5e, 12, 1, 39, 1}, {0x5f, 12, 1, 40, 1},
};

namespace {

// Table B-6: MCBPC of I-VOPs; value = mode | cbpc << 4, 0x7F stuffing.
constexpr Mpeg4VlcCode kMcbpcIntra[] = {
    {0x1, 1, 3}, {0x1, 3, 3 | 1 << 4}, {0x2, 3, 3 | 2 << 4}, {0x3, 3, 3 | 3 << 4},
    {0x1, 4, 4}, {0x1, 6, 4 | 1 << 4}, {0x2, 6, 4 | 2 << 4}, {0x3, 6, 4 | 3 << 4},
    {0x1, 9, 0x7F},
};

// Table B-7: MCBPC of P-VOPs.
constexpr Mpeg4VlcCode kMcbpcInter[] = {
    {0x1, 1, 0}, {0x3, 4, 0 | 1 << 4}, {0x2, 4, 0 | 2 << 4}, {0x5, 6, 0 | 3 << 4},
    {0x3, 3, 1}, {0x7, 7, 1 | 1 << 4}, {0x6, 7, 1 | 2 << 4}, {0x5, 9, 1 | 3 << 4},
    {0x2, 3, 2}, {0x5, 7, 2 | 1 << 4}, {0x4, 7, 2 | 2 << 4}, {0x5, 8, 2 | 3 << 4},
    {0x3, 5, 3}, {0x4, 8, 3 | 1 << 4}, {0x3, 8, 3 | 2 << 4}, {0x3, 7, 3 | 3 << 4},
    {0x4, 6, 4}, {0x4, 9, 4 | 1 << 4}, {0x3, 9, 4 | 2 << 4}, {0x2, 9, 4 | 3 << 4},
    {0x1, 9, 0x7F},
};

// Table B-8: CBPY, the value for intra macroblocks.
constexpr Mpeg4VlcCode kCbpy[] = {
    {0x3, 4, 0}, {0x5, 5, 1}, {0x4, 5, 2}, {0x9, 4, 3}, {0x3, 5, 4}, {0x7, 4, 5}, {0x2, 6, 6}, {0xb, 4, 7},
    {0x2, 5, 8}, {0x3, 6, 9}, {0x5, 4, 10}, {0xa, 4, 11}, {0x4, 4, 12}, {0x8, 4, 13}, {0x6, 4, 14}, {0x3, 2, 15},
};

// Table B-12: motion vector code magnitudes 0..32 (the sign bit follows every code but 0).
constexpr Mpeg4VlcCode kMotion[] = {
    {0x1, 1, 0},    {0x1, 2, 1},    {0x1, 3, 2},    {0x1, 4, 3},    {0x3, 6, 4},    {0x5, 7, 5},
    {0x4, 7, 6},    {0x3, 7, 7},    {0xb, 9, 8},    {0xa, 9, 9},    {0x9, 9, 10},   {0x11, 10, 11},
    {0x10, 10, 12}, {0xf, 10, 13},  {0xe, 10, 14},  {0xd, 10, 15},  {0xc, 10, 16},  {0xb, 10, 17},
    {0xa, 10, 18},  {0x9, 10, 19},  {0x8, 10, 20},  {0x7, 10, 21},  {0x6, 10, 22},  {0x5, 10, 23},
    {0x4, 10, 24},  {0x7, 11, 25},  {0x6, 11, 26},  {0x5, 11, 27},  {0x4, 11, 28},  {0x3, 11, 29},
    {0x2, 11, 30},  {0x3, 12, 31},  {0x2, 12, 32},
};

// Fills every entry of a `bits`-wide lookup whose leading bits are one of the codes.
template <std::size_t N>
void FillLookup(const Mpeg4VlcCode (&codes)[N], int bits, std::int8_t* value, std::int8_t* length) {
  // Entries that no code covers keep value -1 and length 0.
  std::fill(value, value + (1 << bits), std::int8_t{-1});
  std::fill(length, length + (1 << bits), std::int8_t{0});
  for (const Mpeg4VlcCode& c : codes) {
    // A code of L bits fills the 2^(bits - L) entries whose leading L bits equal it. Example: CBPY
    // code 0x3 of 2 bits in the 6-bit lookup has shift 4, so it fills entries 48..63 with value 15
    // and length 2.
    const int shift = bits - c.length;
    for (int i = 0; i < (1 << shift); ++i) {
      value[(c.code << shift) | i] = c.value;
      length[(c.code << shift) | i] = static_cast<std::int8_t>(c.length);
    }
  }
}

// Builds a 12-bit lookup for transform coefficient codes without their sign bit, where prefixes
// that no code covers stay as zero entries. maxLevel and maxRun are only ever raised, so they must
// start at zero.
void FillCoefficients(const Mpeg4CoefficientCode (&codes)[102], std::array<Mpeg4CoefficientEntry, 4096>& table,
                      std::uint8_t (&maxLevel)[2][64], std::uint8_t (&maxRun)[2][64]) {
  // Zero entries mark every 12-bit prefix that is not one of the table's codes.
  table.fill(Mpeg4CoefficientEntry{0});
  for (const Mpeg4CoefficientCode& c : codes) {
    // Example: intra code 0x2 of 2 bits has shift 10, so it fills the 1024 entries 2048..3071.
    const int shift = 12 - c.length;
    // Every 12-bit index that begins with the code gets the same entry, packed from the code's
    // length, last, run and level.
    for (int i = 0; i < (1 << shift); ++i)
      table[(c.code << shift) | i] = Mpeg4CoefficientEntry::Make(c.length, c.last, c.run, c.level);
    // The greatest level listed for this last and run. Example: intra last 0 run 1 lists levels
    // 1..10, so its entry is 10.
    maxLevel[c.last][c.run] = std::max(maxLevel[c.last][c.run], c.level);
    // The greatest run listed for this last and level. Example: intra last 0 level 1 lists runs
    // 0..14, so its entry is 14.
    maxRun[c.last][c.level] = std::max(maxRun[c.last][c.level], c.run);
  }
}

}  // namespace

// Each row is a permutation of 0..63 in which the k-th coefficient read goes to raster position
// row[k] (row x 8 + column). In the first row, for example, the third coefficient goes to 8, which
// is row 1, column 0.
const std::uint8_t kMpeg4Scan[3][64] = {
    {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
     41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
     30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63},
    {0,  1,  2,  3,  8,  9,  16, 17, 10, 11, 4,  5,  6,  7,  15, 14, 13, 12, 19, 18, 24, 25,
     32, 33, 26, 27, 20, 21, 22, 23, 28, 29, 30, 31, 34, 35, 40, 41, 48, 49, 42, 43, 36, 37,
     38, 39, 44, 45, 46, 47, 50, 51, 56, 57, 58, 59, 52, 53, 54, 55, 60, 61, 62, 63},
    {0,  8,  16, 24, 1,  9,  2,  10, 17, 25, 32, 40, 48, 56, 57, 49, 41, 33, 26, 18, 3,  11,
     4,  12, 19, 27, 34, 42, 50, 58, 35, 43, 51, 59, 20, 28, 5,  13, 6,  14, 21, 29, 36, 44,
     52, 60, 37, 45, 53, 61, 22, 30, 7,  15, 23, 31, 38, 46, 54, 62, 39, 47, 55, 63},
};

const Mpeg4VlcTables& BuildMpeg4VlcTables() {
  // A function-local static is initialised once, on the first call, even with concurrent callers.
  // Every call returns the same tables, which live until the program ends.
  static const Mpeg4VlcTables tables = [] {
    // Value-initialised, so maxLevel and maxRun start at zero as FillCoefficients needs.
    Mpeg4VlcTables t{};
    // Index 0 holds the intra tables and index 1 the inter tables, each with its coefficient
    // lookup, maximum levels and maximum runs.
    FillCoefficients(kMpeg4IntraCoefficientCodes, t.coefficients[0], t.maxLevel[0], t.maxRun[0]);
    FillCoefficients(kMpeg4InterCoefficientCodes, t.coefficients[1], t.maxLevel[1], t.maxRun[1]);
    // Each lookup is as wide as the longest code in its table: 9 bits for both MCBPC tables, 6 for
    // CBPY and 12 for motion.
    FillLookup(kMcbpcIntra, 9, t.mcbpcIntra, t.mcbpcIntraLength);
    FillLookup(kMcbpcInter, 9, t.mcbpcInter, t.mcbpcInterLength);
    FillLookup(kCbpy, 6, t.cbpy, t.cbpyLength);
    FillLookup(kMotion, 12, t.motion, t.motionLength);
    return t;
  }();
  return tables;
}

}  // namespace dvr
