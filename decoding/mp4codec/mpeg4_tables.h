// The MPEG-4 Part 2 code and scan tables the decoder reads with (ISO/IEC 14496-2, Annex B).
#pragma once

#include <array>
#include <cstdint>

namespace dvr {

// One entry of a 12-bit lookup table of transform coefficient codes. Level 0 marks a bit pattern
// that starts no code (or starts the escape code, which the reader checks first).
struct Mpeg4CoefficientEntry {
  std::uint8_t length;  // code bits, without the sign bit
  std::uint8_t last;
  std::uint8_t run;
  std::uint8_t level;
};

// A code of a variable-length table: `length` bits of `code`, and what it means.
struct Mpeg4VlcCode {
  std::uint16_t code;
  std::uint8_t length;
  std::int8_t value;
};

struct Mpeg4VlcTables {
  // Coefficient codes by the next 12 bits: [0] intra, [1] inter.
  std::array<Mpeg4CoefficientEntry, 4096> coefficients[2];
  // Largest level per run and largest run per level, for the first and second escape modes:
  // [intra 0/inter 1][last].
  std::uint8_t maxLevel[2][2][64];
  std::uint8_t maxRun[2][2][64];
  // MCBPC of I-VOPs by the next 9 bits and of P-VOPs by the next 9 bits: value = mode | cbpc << 4,
  // -1 invalid, 0x7F stuffing; length in bits.
  std::int8_t mcbpcIntra[512], mcbpcIntraLength[512];
  std::int8_t mcbpcInter[512], mcbpcInterLength[512];
  // CBPY (intra meaning) by the next 6 bits; -1 invalid.
  std::int8_t cbpy[64], cbpyLength[64];
  // Motion vector code magnitude by the next 12 bits; -1 invalid.
  std::int8_t motion[4096], motionLength[4096];
};

// The tables, built once on first use (any thread) and shared by every decoder.
const Mpeg4VlcTables& BuildMpeg4VlcTables();

// Zigzag, alternate horizontal and alternate vertical scans: coefficient index by scan position.
extern const std::uint8_t kMpeg4Scan[3][64];

// The standard's code lists, exposed for the tests that check the lookup tables against them.
struct Mpeg4CoefficientCode {
  std::uint16_t code;
  std::uint8_t length;  // without the sign bit
  std::uint8_t last;
  std::uint8_t run;
  std::uint8_t level;
};
extern const Mpeg4CoefficientCode kMpeg4IntraCoefficientCodes[102];
extern const Mpeg4CoefficientCode kMpeg4InterCoefficientCodes[102];

}  // namespace dvr
