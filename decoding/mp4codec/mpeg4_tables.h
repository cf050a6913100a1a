// The MPEG-4 Part 2 code and scan tables the decoder reads with (ISO/IEC 14496-2, Annex B).
#pragma once

#include <array>
#include <cstdint>

namespace dvr {

// One entry of a 12-bit lookup table of transform coefficient codes, packed into 16 bits so a
// table takes 8 KB of the first-level cache: bits 0-3 the code's bits with its sign bit (0: none),
// bit 4 last, bits 5-10 run, bits 11-15 level. Level 0 marks a bit pattern that starts no code
// (or starts the escape code, which the reader checks first).
struct Mpeg4CoefficientEntry {
  std::uint16_t bits;

  static constexpr Mpeg4CoefficientEntry Make(int length, int last, int run, int level) {
    return {static_cast<std::uint16_t>((level ? length + 1 : 0) | last << 4 | run << 5 | level << 11)};
  }
  int size() const { return bits & 15; }  // code and sign bits
  int length() const { return size() - 1; }  // code bits, without the sign bit
  int last() const { return (bits >> 4) & 1; }
  int run() const { return (bits >> 5) & 63; }
  int level() const { return bits >> 11; }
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

// The intra DC scaler of a macroblock quantiser q: the step of the DC level, and the divisor of
// the DC prediction. Luma: 8 up to q 4, then 2q, q + 8 and 2q - 16 (from 25 on); chroma: 8 up to
// q 4, then (q + 13) / 2 and q - 6. A layer's quantiser precision of up to 9 bits allows q up to
// 511. `reciprocal` is 2^32 / scaler rounded up: a DC prediction p (0..2047, as stored) divided to
// the nearest is ((p + scaler / 2) x reciprocal) >> 32, exact over that range.
inline constexpr int kMpeg4LargestQuantiser = 511;
struct Mpeg4DcScaler {
  std::uint32_t scaler;
  std::uint32_t reciprocal;
};
struct Mpeg4DcScalers {
  Mpeg4DcScaler luma, chroma;
};
inline constexpr int Mpeg4LumaDcScaler(int q) { return q <= 4 ? 8 : q <= 8 ? 2 * q : q <= 24 ? q + 8 : 2 * q - 16; }
inline constexpr int Mpeg4ChromaDcScaler(int q) { return q <= 4 ? 8 : q <= 24 ? (q + 13) / 2 : q - 6; }
inline constexpr std::array<Mpeg4DcScalers, kMpeg4LargestQuantiser + 1> kMpeg4DcScalers = [] {
  std::array<Mpeg4DcScalers, kMpeg4LargestQuantiser + 1> t{};
  const auto make = [](int scaler) {
    const auto s = static_cast<std::uint64_t>(scaler);
    return Mpeg4DcScaler{static_cast<std::uint32_t>(s),
                         static_cast<std::uint32_t>(((std::uint64_t{1} << 32) + s - 1) / s)};
  };
  for (int q = 0; q <= kMpeg4LargestQuantiser; ++q) t[q] = {make(Mpeg4LumaDcScaler(q)), make(Mpeg4ChromaDcScaler(q))};
  return t;
}();

// A stored DC value (0..2047) divided by the scaler, rounded to the nearest.
inline int Mpeg4DivideByDcScaler(int stored, const Mpeg4DcScaler& s) {
  return static_cast<int>((static_cast<std::uint64_t>(stored + (s.scaler >> 1)) * s.reciprocal) >> 32);
}

// The dequantised DC coefficient of an intra block: level x scaler, limited to -2048..2047.
inline std::int16_t Mpeg4DequantisedDc(int level, int scaler) {
  const int dc = level * scaler;
  return static_cast<std::int16_t>(dc < -2048 ? -2048 : dc > 2047 ? 2047 : dc);
}

// The value a block's reconstructed DC leaves for its neighbours' prediction: level x scaler,
// limited to 0..2047 (a DC below 0 or above 2047 is out of any picture's range).
inline std::int16_t Mpeg4StoredDc(int level, int scaler) {
  const int dc = level * scaler;
  return static_cast<std::int16_t>(dc < 0 ? 0 : dc > 2047 ? 2047 : dc);
}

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
