// The MPEG-4 decoder's readers of macroblock-level codes: MCBPC, CBPY, DC sizes and differences,
// motion vector codes and the transform coefficients of a block. Inlined into the macroblock loops.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "decoding/mp4codec/mpeg4_bit_reader.h"
#include "decoding/mp4codec/mpeg4_tables.h"

namespace dvr::mpeg4_codes {

// A motion vector code that is no valid pattern: outside every vector component's range (fcode 7
// reaches -2048 half samples).
constexpr int kInvalid = std::numeric_limits<int>::min();

// MCBPC: mode | cbpc << 4, or -1. Stuffing is skipped by the callers.
inline int ReadMcbpc(Mpeg4BitReader& r, const std::int8_t* values, const std::int8_t* lengths) {
  const std::uint32_t v = r.Show(9);
  if (values[v] < 0) return -1;
  r.Skip(lengths[v]);
  return values[v];
}

inline int ReadCbpy(Mpeg4BitReader& r, const Mpeg4VlcTables& t, bool intra) {
  const std::uint32_t v = r.Show(6);
  const int value = t.cbpy[v];
  if (value < 0) return -1;
  r.Skip(t.cbpyLength[v]);
  return intra ? value : 15 - value;
}

inline int ReadDcSizeLuma(Mpeg4BitReader& r) {
  const std::uint32_t v = r.Show(11);
  if ((v >> 9) == 3) return r.Skip(2), 1;
  if ((v >> 9) == 2) return r.Skip(2), 2;
  if ((v >> 8) == 3) return r.Skip(3), 0;
  if ((v >> 8) == 2) return r.Skip(3), 3;
  if ((v >> 8) == 1) return r.Skip(3), 4;
  if (v == 0) return -1;
  // Codes of 4 to 11 bits: zeros, then a one.
  const int n = __builtin_clz(v) - 20;
  return r.Skip(n), n + 1;
}

inline int ReadDcSizeChroma(Mpeg4BitReader& r) {
  const std::uint32_t v = r.Show(12);
  if ((v >> 10) != 0) return 3 - static_cast<int>(r.GetBits(2));
  if (v == 0) return -1;
  // Codes of 3 to 12 bits: zeros, then a one.
  const int n = __builtin_clz(v) - 19;
  return r.Skip(n), n;
}

inline int ReadDcDifference(Mpeg4BitReader& r, int size) {
  if (size == 0) return 0;
  int v = static_cast<int>(r.GetBits(size));
  if (!(v >> (size - 1))) v = -(v ^ ((1 << size) - 1));
  if (size > 8) r.Skip(1);  // marker
  return v;
}

// A motion vector code (-32..32), or kInvalid.
inline int ReadMotionCode(Mpeg4BitReader& r, const Mpeg4VlcTables& t) {
  const std::uint32_t v = r.Show(12);
  const int magnitude = t.motion[v];
  if (magnitude < 0) return kInvalid;
  r.Skip(t.motionLength[v]);
  if (magnitude == 0) return 0;
  return r.GetBit() ? -magnitude : magnitude;
}

// Predictor plus the coded difference, wrapped into the range of the VOP's fcode.
inline int DecodeMotionComponent(Mpeg4BitReader& r, const Mpeg4VlcTables& t, int predictor, int fcode) {
  const int code = ReadMotionCode(r, t);
  if (code == kInvalid) return kInvalid;
  const int rSize = fcode - 1;
  int diff = code;
  if (rSize > 0 && code != 0) {
    const int residual = static_cast<int>(r.GetBits(rSize));
    diff = ((std::abs(code) - 1) << rSize) + residual + 1;
    if (code < 0) diff = -diff;
  }
  const int low = -32 << rSize, high = (32 << rSize) - 1, range = 64 << rSize;
  int v = predictor + diff;
  if (v < low) v += range;
  else if (v > high) v -= range;
  return v;
}

// Reads one block's coefficients from scan position `start` into `block`. False on an invalid
// code (the block ends there). With Dequantise the values are written already dequantised with
// `quant` by the H.263 method and limited to -2048..2047; with KeepLevels (intra blocks, whose
// AC/DC prediction works on levels) each level is also written into `levels` at its place.
//
// The common codes (at most 12 bits and the sign) are read from a 64-bit window of the stream held
// in a register: loaded through the bounds-checked reader at a byte boundary, it holds at least
// 57 of the stream's bits, enough for four codes, so it is reloaded every fourth code (a branch
// the processor predicts, where reloading when the window runs short is not). One lookup gives a
// code's length, run, last flag and level. The reader's position is the window's on every return.
template <bool Dequantise, bool KeepLevels = false>
__attribute__((always_inline)) inline bool ReadCoefficients(Mpeg4BitReader& r, const Mpeg4VlcTables& t, int table,
                                                            std::int16_t* block, int start, const std::uint8_t* scan,
                                                            int quant = 0, int* end = nullptr,
                                                            std::int16_t* levels = nullptr) {
  const int step = 2 * quant, add = (quant & 1) ? quant : quant - 1;
  const Mpeg4CoefficientEntry* codes = t.coefficients[table].data();
  std::int64_t position = r.position;
  std::uint64_t window = 0;
  int left = 0;  // codes the window still holds for certain
  int p = start;
  for (;;) {
    if (left == 0) {
      window = r.Load64(position >> 3) << (position & 7);
      left = 4;
    }
    --left;
    const Mpeg4CoefficientEntry e = codes[window >> 52];
    int level, run, last, raw = 0;
    if (e.level() != 0) {
      // The sign bit ends the code.
      const int size = e.size();
      const std::int64_t sign = static_cast<std::int64_t>(window << (size - 1)) >> 63;
      window <<= size;
      position += size;
      run = e.run();
      last = e.last();
      if (KeepLevels) raw = (e.level() ^ static_cast<int>(sign)) - static_cast<int>(sign);
      if (Dequantise) {
        int magnitude = step * e.level() + add;
        if (magnitude > 2047) magnitude = sign ? std::min(magnitude, 2048) : 2047;  // large quantisers
        level = (magnitude ^ static_cast<int>(sign)) - static_cast<int>(sign);
      } else {
        level = (e.level() ^ static_cast<int>(sign)) - static_cast<int>(sign);
      }
    } else {
      if ((window >> 57) != 3) {  // no code starts here
        r.position = position;
        return false;
      }
      // An escape: its mode bits and what follows them (at most 30 bits) from a window loaded
      // afresh; the next code reloads it.
      window = r.Load64(position >> 3) << (position & 7);
      left = 0;
      if (!((window >> 56) & 1)) {  // first mode: level offset
        const std::uint64_t w = window << 8;
        const Mpeg4CoefficientEntry c = codes[w >> 52];
        if (c.level() == 0) {
          r.position = position + 8;
          return false;
        }
        const int magnitude = c.level() + t.maxLevel[table][c.last()][c.run()];
        level = (w >> (63 - c.length())) & 1 ? -magnitude : magnitude;
        run = c.run();
        last = c.last();
        position += 8 + c.size();
      } else if (!((window >> 55) & 1)) {  // second mode: run offset
        const std::uint64_t w = window << 9;
        const Mpeg4CoefficientEntry c = codes[w >> 52];
        if (c.level() == 0) {
          r.position = position + 9;
          return false;
        }
        level = (w >> (63 - c.length())) & 1 ? -c.level() : c.level();
        run = c.run() + t.maxRun[table][c.last()][c.level()] + 1;
        last = c.last();
        position += 9 + c.size();
      } else {  // third mode: fixed length
        const auto bits = static_cast<std::uint32_t>((window << 9) >> 43);  // last, run (6), marker, level (12), marker
        last = static_cast<int>(bits >> 20);
        run = static_cast<int>((bits >> 14) & 63);
        level = static_cast<int>((bits >> 1) & 0xFFF);
        if (level & 0x800) level -= 0x1000;
        position += 30;
      }
      raw = level;
      if (Dequantise && level != 0) {
        const int magnitude = step * std::abs(level) + add;
        level = std::clamp(level > 0 ? magnitude : -magnitude, -2048, 2047);
      }
    }
    p += run;
    if (p > 63) {
      r.position = position;
      return false;
    }
    const int at = scan[p];
    block[at] = static_cast<std::int16_t>(level);
    if (KeepLevels) levels[at] = static_cast<std::int16_t>(raw);
    ++p;
    if (last) {
      r.position = position;
      if (end) *end = p;
      return true;
    }
  }
}

}  // namespace dvr::mpeg4_codes
