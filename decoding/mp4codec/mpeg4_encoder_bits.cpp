/*
 * Builds the encoder's write-side code tables from the decoder's lookup tables and coefficient
 * code lists, then writes or counts coefficient blocks and intra DC differences with them.
 * BuildTables runs once, behind the function-local static in Mpeg4EncoderTables. Each
 * macroblock-type, pattern and motion code is the shortest index prefix whose lookup entry decodes
 * to the wanted value with that same length. A coefficient event gets its direct code, else a
 * first-escape form, else a second-escape form; if none applies its entry stays 0, and
 * PutCoefficient then uses the third escape. ScanLevels yields the scanned levels and the non-zero
 * mask, which PutBlock and BlockBits walk the same way, so the bits counted match the bits
 * written.
 */
#include "decoding/mp4codec/mpeg4_encoder_bits.h"

#include <emmintrin.h>

#include <span>

namespace dvr {
namespace {

// The shortest prefix of a lookup table of `bits` index bits whose entry matches.
template <class F>
Mpeg4WriteCode FindCode(int bits, F&& matches) {
  // A code of length `length` fills every index that begins with its prefix, so the index with
  // zeros after the prefix is tested, and the stored length must equal `length`. Example: with 9
  // index bits, the 3-bit prefix 011 is tested at index 192.
  for (int length = 1; length <= bits; ++length)
    for (std::uint32_t prefix = 0; prefix < (1u << length); ++prefix) {
      const std::uint32_t index = prefix << (bits - length);
      if (matches(index, length))
        return Mpeg4WriteCode{static_cast<std::uint16_t>(prefix), static_cast<std::uint8_t>(length)};
    }
  // Nothing matched, so the length stays 0, which means no code.
  return Mpeg4WriteCode{};
}

Mpeg4WriteTables BuildTables() {
  Mpeg4WriteTables t{};
  const Mpeg4VlcTables& v = BuildMpeg4VlcTables();
  for (int mode = 0; mode < 5; ++mode)
    for (int cbpc = 0; cbpc < 4; ++cbpc) {
      // Packs the value the same way the decoder's table entries store it: mode in the low bits,
      // cbpc from bit 4.
      const int value = mode | cbpc << 4;
      if (mode >= 3)
        t.mcbpcIntra[mode][cbpc] = FindCode(9, [&](std::uint32_t i, int len) {
          return v.mcbpcIntra[i] == value && v.mcbpcIntraLength[i] == len;
        });
      t.mcbpcInter[mode][cbpc] = FindCode(9, [&](std::uint32_t i, int len) {
        return v.mcbpcInter[i] == value && v.mcbpcInterLength[i] == len;
      });
    }
  for (int value = 0; value < 16; ++value)
    t.cbpy[value] = FindCode(6, [&](std::uint32_t i, int len) { return v.cbpy[i] == value && v.cbpyLength[i] == len; });
  for (int m = 0; m <= 32; ++m)
    t.motion[m] = FindCode(12, [&](std::uint32_t i, int len) { return v.motion[i] == m && v.motionLength[i] == len; });

  // The standard's codes, then the first escape (the level less the run's largest level) and the
  // second (the run less the level's largest run, less one) for the events they leave.
  Mpeg4WriteCode direct[2][2][64][32] = {};
  const Mpeg4CoefficientCode* lists[2] = {kMpeg4IntraCoefficientCodes, kMpeg4InterCoefficientCodes};
  // Each list is read as 102 entries. Events with a level of 32 or more, or a run of 64 or more,
  // are not kept.
  for (int table = 0; table < 2; ++table)
    for (const Mpeg4CoefficientCode& c : std::span(lists[table], 102))
      if (c.level < 32 && c.run < 64) direct[table][c.last][c.run][c.level] = Mpeg4WriteCode{c.code, c.length};
  for (int table = 0; table < 2; ++table)
    for (int last = 0; last < 2; ++last)
      for (int run = 0; run < 64; ++run)
        for (int level = 1; level < 64; ++level) {
          std::uint32_t& out = t.coefficient[table][last][run][level];
          // The event has its own code: bits << 8 | length, with the sign bit added later by
          // PutCoefficient.
          if (level < 32 && direct[table][last][run][level].length) {
            const Mpeg4WriteCode c = direct[table][last][run][level];
            out = std::uint32_t{c.bits} << 8 | c.length;
            continue;
          }
          const int maxLevel = v.maxLevel[table][last][run];
          // First escape: the level less the run's largest level must be 1..31 and have a code of
          // its own.
          if (maxLevel > 0 && level - maxLevel > 0 && level - maxLevel < 32) {
            const Mpeg4WriteCode c = direct[table][last][run][level - maxLevel];
            if (c.length) {
              // 8 + length bits: six zeros, 11, a 0, then the reduced code. Example: a 3-bit code
              // gives 00000110 followed by the code, 11 bits in all.
              out = ((3u << (1 + c.length)) | c.bits) << 8 | (8u + c.length);
              continue;
            }
          }
          if (level < 32) {
            // The largest run of this level must exist, which is checked through the level's run-0
            // code.
            const int shortRun = run - v.maxRun[table][last][level] - 1;
            if (direct[table][last][0][level].length && shortRun >= 0) {
              const Mpeg4WriteCode c = direct[table][last][shortRun][level];
              // 9 + length bits: 0000011, then 10, then the code of the shortened run.
              if (c.length) out = ((3u << (2 + c.length)) | (2u << c.length) | c.bits) << 8 | (9u + c.length);
            }
          }
        }
  return t;
}

}  // namespace

const Mpeg4WriteTables& Mpeg4EncoderTables() {
  static const Mpeg4WriteTables tables = BuildTables();
  return tables;
}

// Bit p of the mask is set when scanned position p is not zero.
std::uint64_t ScanLevelsPortable(const std::int16_t* levels, const std::uint8_t* scan, std::int16_t* scanned) {
  std::uint64_t mask = 0;
  for (int p = 0; p < 64; ++p) {
    scanned[p] = levels[scan[p]];
    if (scanned[p] != 0) mask |= std::uint64_t{1} << p;
  }
  return mask;
}

std::uint64_t ScanLevels(const std::int16_t* levels, const std::uint8_t* scan, std::int16_t* scanned) {
#pragma GCC unroll 64
  for (int p = 0; p < 64; ++p) scanned[p] = levels[scan[p]];
  // Each 16-bit zero compare is packed to bytes; the saturating pack keeps -1 and 0. Movemask then
  // gives one bit per position, and inverting it marks the non-zero ones. Example: if only
  // position 2 of the first 16 is non-zero, the mask is 0x4.
  const __m128i zero = _mm_setzero_si128();
  std::uint64_t mask = 0;
  for (int k = 0; k < 4; ++k) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(scanned + 16 * k));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(scanned + 16 * k + 8));
    const __m128i zeros = _mm_packs_epi16(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(b, zero));
    mask |= static_cast<std::uint64_t>(~_mm_movemask_epi8(zeros) & 0xFFFF) << (16 * k);
  }
  return mask;
}

// Walks the set bits from the lowest. The run is the number of zero positions since the previous
// event, or since `start`. `last` is set once the cleared mask is empty. Example: with start 0 and
// bits 1 and 4, it writes (run 1), then (run 2, last). An empty mask writes nothing.
void PutBlock(Mpeg4BitWriter& w, const Mpeg4WriteTables& t, int table, const std::int16_t* scanned, std::uint64_t mask,
              int start) {
  int next = start;
  while (mask) {
    const int p = __builtin_ctzll(mask);
    mask &= mask - 1;
    PutCoefficient(w, t, table, mask == 0, p - next, scanned[p]);
    next = p + 1;
  }
}

// Counts the same events PutBlock would write, in the same order, through CoefficientBits.
int BlockBits(const Mpeg4WriteTables& t, int table, const std::int16_t* scanned, std::uint64_t mask, int start) {
  int bits = 0, next = start;
  while (mask) {
    const int p = __builtin_ctzll(mask);
    mask &= mask - 1;
    bits += CoefficientBits(t, table, mask == 0, p - next, scanned[p]);
    next = p + 1;
  }
  return bits;
}

namespace {

// The bit length of |diff|. Example: -5 gives 3, and 0 gives 0.
int DcSize(int diff) {
  const int magnitude = std::abs(diff);
  return magnitude ? 32 - __builtin_clz(static_cast<unsigned>(magnitude)) : 0;
}

// Indexed by size 0..4.
constexpr Mpeg4WriteCode kLumaDcSize[5] = {{3, 3}, {3, 2}, {2, 2}, {2, 3}, {1, 3}};

}  // namespace

void PutDc(Mpeg4BitWriter& w, bool luma, int diff) {
  const int size = DcSize(diff);
  if (luma) {
    if (size < 5) Put(w, kLumaDcSize[size]);
    else w.Put(1, size - 1);  // size - 2 zeros and a one
  } else {
    // Chroma sizes 0, 1 and 2 get the 2-bit codes 3, 2 and 1.
    if (size < 3) w.Put(static_cast<std::uint32_t>(3 - size), 2);
    else w.Put(1, size);  // size - 1 zeros and a one
  }
  if (size == 0) return;
  // A negative difference is written as its magnitude with all bits inverted, within `size` bits,
  // so positive values start with a 1 and negative ones with a 0. Example: -5 (size 3) is written
  // as 2, binary 010.
  const int value = diff > 0 ? diff : diff + (1 << size) - 1;
  w.Put(static_cast<std::uint32_t>(value), size);
  if (size > 8) w.PutBit(1);
}

// Adds the same parts PutDc writes: size code, value bits and marker. Example: luma diff 3 gives
// size 2, a 2-bit code and 2 value bits, 4 bits in all.
int DcBits(bool luma, int diff) {
  const int size = DcSize(diff);
  const int sizeBits = luma ? (size < 5 ? kLumaDcSize[size].length : size - 1) : (size < 3 ? 2 : size);
  return sizeBits + size + (size > 8);
}

}  // namespace dvr
