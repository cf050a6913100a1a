/*
 * Turns scripted pictures into compact stream bytes, one syntax element at a time, for the tests
 * to decode. BitWriter collects single bits, most significant first, and packs them into bytes
 * only in Finish. Each Put function appends one element. PutMacroblock writes them in stream
 * order, and WritePicture writes the 3-bit header and then every macroblock. Coefficient codes are
 * found by linear search of the MPEG-4 coefficient tables, and each coefficient's escape is either
 * chosen automatically or forced by the script.
 */
#include "decoding/compact/testing/compact_stream_writer.h"

#include <cstdlib>
#include <stdexcept>

#include "decoding/mp4codec/mpeg4_tables.h"

namespace dvr::compactwriter {
namespace {

// The code of `value` in a lookup table of `bits` (value by leading bits, length by leading bits).
void PutFromLookup(BitWriter& w, const std::int8_t* values, const std::int8_t* lengths, int bits, int value) {
  // Every index is scanned, and the first one whose value matches with a nonzero length wins; its
  // code is the top lengths[i] bits of that index. For example, with bits 6 and length 4, index
  // 0b101100 gives 0b1011.
  for (int i = 0; i < (1 << bits); ++i) {
    if (values[i] == value && lengths[i] > 0) {
      w.Put(static_cast<std::uint32_t>(i) >> (bits - lengths[i]), lengths[i]);
      return;
    }
  }
  // Reached when no index of the lookup codes the value.
  throw std::invalid_argument("no code for the value");
}

const Mpeg4CoefficientCode* FindCode(bool intra, int last, int run, int level) {
  const Mpeg4CoefficientCode* codes = intra ? kMpeg4IntraCoefficientCodes : kMpeg4InterCoefficientCodes;
  // A null result is what makes PutCoefficient fall back to an escape.
  for (int i = 0; i < 102; ++i)
    if (codes[i].last == last && codes[i].run == run && codes[i].level == level) return &codes[i];
  return nullptr;
}

// Gives 0 when the run has no code; escape 1 subtracts this. For example, intra last 0 run 0 has a
// largest level of 27, so level 30 goes out as the table code of level 3.
int MaxLevelOf(bool intra, int last, int run) {
  int m = 0;
  const Mpeg4CoefficientCode* codes = intra ? kMpeg4IntraCoefficientCodes : kMpeg4InterCoefficientCodes;
  for (int i = 0; i < 102; ++i)
    if (codes[i].last == last && codes[i].run == run && codes[i].level > m) m = codes[i].level;
  return m;
}

int MaxRunOf(bool intra, int last, int level) {
  // The start value -1 makes the reduced run equal the run itself when the level has no code;
  // FindCode then fails for that same pair, so escape 2 is not chosen.
  int m = -1;
  const Mpeg4CoefficientCode* codes = intra ? kMpeg4IntraCoefficientCodes : kMpeg4InterCoefficientCodes;
  for (int i = 0; i < 102; ++i)
    if (codes[i].last == last && codes[i].level == level && codes[i].run > m) m = codes[i].run;
  return m;
}

void PutCode(BitWriter& w, const Mpeg4CoefficientCode& c, int level) {
  w.Put(c.code, c.length);
  // The sign follows every table code, 1 for negative.
  w.Put(level < 0 ? 1 : 0, 1);
}

}  // namespace

void BitWriter::Put(std::uint32_t value, int bits) {
  // Only the low `bits` bits of value are written, highest first.
  for (int i = bits - 1; i >= 0; --i) bits_.push_back(((value >> i) & 1) != 0);
}

Bytes BitWriter::Finish() const {
  // The byte count is rounded up, and the padding bits stay zero; for example, 141 bits make 18
  // bytes.
  Bytes out((bits_.size() + 7) / 8, 0);
  for (std::size_t i = 0; i < bits_.size(); ++i)
    if (bits_[i]) out[i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
  return out;
}

void PutHeader(BitWriter& w, bool predicted, int q) {
  w.Put(predicted ? 1 : 0, 1);
  // Only the low two bits of q are written.
  w.Put(static_cast<std::uint32_t>(q), 2);
}

void PutCbpy(BitWriter& w, int value) {
  const Mpeg4VlcTables& t = BuildMpeg4VlcTables();
  PutFromLookup(w, t.cbpy, t.cbpyLength, 6, value);
}

void PutDcSize(BitWriter& w, int size, bool luma) {
  // dct_dc_size_luminance and dct_dc_size_chrominance: (code, length) by size 0..12.
  static constexpr int kLuma[13][2] = {{3, 3}, {3, 2}, {2, 2}, {2, 3}, {1, 3}, {1, 4}, {1, 5},
                                       {1, 6}, {1, 7}, {1, 8}, {1, 9}, {1, 10}, {1, 11}};
  static constexpr int kChroma[13][2] = {{3, 2}, {2, 2}, {1, 2}, {1, 3}, {1, 4}, {1, 5}, {1, 6},
                                         {1, 7}, {1, 8}, {1, 9}, {1, 10}, {1, 11}, {1, 12}};
  // size indexes 0..12 directly. Size 0 is written as 011 for luma and as 11 for chroma.
  const int* c = luma ? kLuma[size] : kChroma[size];
  w.Put(static_cast<std::uint32_t>(c[0]), c[1]);
}

void PutDcDifferential(BitWriter& w, int value, int marker) {
  const int magnitude = std::abs(value);
  int size = 0;
  while ((1 << size) <= magnitude) ++size;
  if (size == 0) return;
  // A negative value is written as the complement of its magnitude within size bits; for example,
  // -5 has size 3 and is written as 5 ^ 7 = 010. A zero value writes nothing.
  const int bits = value > 0 ? value : (magnitude ^ ((1 << size) - 1));
  w.Put(static_cast<std::uint32_t>(bits), size);
  if (size > 8) w.Put(static_cast<std::uint32_t>(marker), 1);
}

void PutMotionDifference(BitWriter& w, int value) {
  const Mpeg4VlcTables& t = BuildMpeg4VlcTables();
  PutFromLookup(w, t.motion, t.motionLength, 12, std::abs(value));
  // A zero difference carries no sign bit.
  if (value != 0) w.Put(value < 0 ? 1 : 0, 1);
}

void PutCoefficient(BitWriter& w, bool intra, int last, int run, int level, Escape escape) {
  const int magnitude = std::abs(level);
  if (escape == kAuto || escape == kTable) {
    if (const Mpeg4CoefficientCode* c = FindCode(intra, last, run, magnitude)) return PutCode(w, *c, level);
    if (escape == kTable) throw std::invalid_argument("no table code");
    const int reducedLevel = magnitude - MaxLevelOf(intra, last, run);
    const int reducedRun = run - MaxRunOf(intra, last, magnitude) - 1;
    // Escape 1 is preferred, then escape 2, then the fixed-length escape, which codes any run and
    // magnitude that fit its fields.
    escape = reducedLevel > 0 && FindCode(intra, last, run, reducedLevel)   ? kEscapeLevel
             : reducedRun >= 0 && FindCode(intra, last, reducedRun, magnitude) ? kEscapeRun
                                                                              : kEscapeFixed;
  }
  // The 7-bit escape prefix is followed by 0 for escape 1, 10 for escape 2 and 11 for the
  // fixed-length escape.
  w.Put(0x03, 7);
  switch (escape) {
    case kEscapeLevel: {
      w.Put(0, 1);
      const int reduced = magnitude - MaxLevelOf(intra, last, run);
      const Mpeg4CoefficientCode* c = reduced > 0 ? FindCode(intra, last, run, reduced) : nullptr;
      if (!c) throw std::invalid_argument("escape 1 cannot code it");
      return PutCode(w, *c, level);
    }
    case kEscapeRun: {
      w.Put(2, 2);
      const int reduced = run - MaxRunOf(intra, last, magnitude) - 1;
      const Mpeg4CoefficientCode* c = reduced >= 0 ? FindCode(intra, last, reduced, magnitude) : nullptr;
      if (!c) throw std::invalid_argument("escape 2 cannot code it");
      return PutCode(w, *c, level);
    }
    default:
      w.Put(3, 2);
      w.Put(static_cast<std::uint32_t>(last), 1);
      // The run takes 6 bits and the magnitude 8 bits, so a level of -200 fits as 200 with sign 1.
      w.Put(static_cast<std::uint32_t>(run), 6);
      w.Put(static_cast<std::uint32_t>(magnitude), 8);
      w.Put(level < 0 ? 1 : 0, 1);
      return;
  }
}

namespace {

void PutBlockCoefficients(BitWriter& w, bool intra, const Block& b) {
  for (std::size_t k = 0; k < b.coefficients.size(); ++k) {
    const Coefficient& c = b.coefficients[k];
    // With last left at -1, only the final coefficient of the block is flagged.
    const int last = c.last >= 0 ? c.last : (k + 1 == b.coefficients.size() ? 1 : 0);
    PutCoefficient(w, intra, last, c.run, c.level, c.escape);
  }
}

int CodedPattern(const Macroblock& mb) {
  int cbp = 0;
  for (int i = 0; i < 6; ++i)
    if (!mb.blocks[i].coefficients.empty()) cbp |= 1 << (5 - i);
  return cbp;
}

}  // namespace

void PutMacroblock(BitWriter& w, bool predicted, const Macroblock& mb) {
  const int cbp = CodedPattern(mb);
  const int cbpc = cbp & 3, cbpy = cbp >> 2;
  if (predicted) {
    // In a P picture a leading 1 marks the macroblock as not coded and ends it.
    w.Put(mb.mode < 0 ? 1 : 0, 1);
    if (mb.mode < 0) return;
    if (mb.mode == 0) {
      // For mode 0, cbpc 0 takes a single 1 bit; cbpc 1..3 take 001, 010 or 011.
      if (cbpc == 0) w.Put(1, 1);
      else w.Put(static_cast<std::uint32_t>(cbpc), 3);
    } else {
      // Modes 1 and 2 share a 6-bit code, with bit 2 set for intra.
      w.Put(static_cast<std::uint32_t>((mb.mode == 2 ? 4 : 0) | cbpc), 6);
    }
  } else {
    w.Put(static_cast<std::uint32_t>(cbpc), 2);
  }
  if (mb.mode == 2) {
    w.Put(mb.acPrediction ? 1 : 0, 1);
    PutCbpy(w, cbpy);
    for (int i = 0; i < 6; ++i) {
      const Block& b = mb.blocks[i];
      int size = 0;
      while ((1 << size) <= std::abs(b.dc)) ++size;
      PutDcSize(w, size, i < 4);
      PutDcDifferential(w, b.dc, b.marker);
      PutBlockCoefficients(w, true, b);
    }
    return;
  }
  // Inter macroblocks use the inverted pattern through the intra-meaning lookup.
  PutCbpy(w, 15 - cbpy);
  // Mode 0 writes one vector difference and mode 1 writes four; blocks without coefficients write
  // nothing.
  for (int k = 0; k < (mb.mode == 0 ? 1 : 4); ++k) {
    PutMotionDifference(w, mb.vectors[k].x);
    PutMotionDifference(w, mb.vectors[k].y);
  }
  for (int i = 0; i < 6; ++i) PutBlockCoefficients(w, false, mb.blocks[i]);
}

Bytes WritePicture(const Picture& picture) {
  BitWriter w;
  PutHeader(w, picture.predicted, picture.q);
  for (const Macroblock& mb : picture.macroblocks) PutMacroblock(w, picture.predicted, mb);
  return w.Finish();
}

Picture Uniform(bool predicted, int q, int count, const Macroblock& mb) {
  Picture p;
  p.predicted = predicted;
  p.q = q;
  p.macroblocks.assign(static_cast<std::size_t>(count), mb);
  return p;
}

Bytes SyntheticCompactPicture(int width, int height, int index, int keyInterval) {
  const int mbw = width / 16, mbh = height / 16;
  Picture p;
  p.q = 1;
  // With keyInterval 3, pictures 0, 3, 6 and so on are intra; with keyInterval 0 or below, only
  // picture 0 is.
  p.predicted = keyInterval <= 0 ? index > 0 : index % keyInterval != 0;
  for (int y = 0; y < mbh; ++y) {
    for (int x = 0; x < mbw; ++x) {
      Macroblock mb;
      // seed lies in 0..10 and varies per macroblock and picture; only seed 0 touches up a
      // predicted block.
      const int seed = (x * 7 + y * 13 + index) % 11;
      if (!p.predicted) {
        // DC differences that step up and down around the row, so no block drifts far from mid-grey.
        mb.acPrediction = (x + y) % 3 == 0;
        mb.blocks[0].dc = (x % 2 ? -12 : 12) + (y % 3) - 1;
        mb.blocks[1].dc = seed - 5;
        mb.blocks[0].coefficients = {{0, 3 + seed % 4}, {1, -2}, {4, 1}};
        // A level of 0 cannot be coded, so seed 5 uses 1 instead.
        mb.blocks[3].coefficients = {{2, seed - 5 == 0 ? 1 : seed - 5}};
        mb.blocks[4].dc = (y % 2 ? 6 : -6);
        mb.blocks[5].dc = (x % 2 ? -4 : 4);
      } else {
        // Pan right by one sample (vector -2 half samples): only the first macroblock codes the
        // difference, every other prediction already gives it.
        mb.mode = 0;
        if (x == 0 && y == 0) mb.vectors[0] = {-2, 0};
        if (seed == 0) mb.blocks[0].coefficients = {{0, 2}, {3, -1}};
      }
      p.macroblocks.push_back(mb);
    }
  }
  return WritePicture(p);
}

}  // namespace dvr::compactwriter
