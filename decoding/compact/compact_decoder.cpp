// The compact stream decoder: picture header, intra and predicted macroblocks, AC/DC and motion
// vector prediction, motion compensation through the DSP table.
#include "decoding/compact/compact_decoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>

#include "decoding/dsp/compact_planes.h"
#include "decoding/mp4codec/aligned_alloc.h"
#include "decoding/mp4codec/mpeg4_tables.h"

namespace dvr {

// Indexed by the next 12 bits of the stream, [0] for inter and [1] for intra codes; an entry with
// level 0 means no code starts there.
CompactVlcEntry CompactVlcTable[2][4096];
// Largest level per (intra, last, run), added to the magnitude by the first escape mode.
std::uint8_t MaxLevel[2][2][64];
// Largest run per (intra, last, level magnitude), added plus one to the run by the second escape
// mode.
std::uint8_t MaxRun[2][2][64];

namespace {

using u8 = std::uint8_t;

// Matched against the top 7 bits of a 9-bit peek; the two bits after it choose the escape mode.
constexpr int kEscape = 0x03;  // "0000011", 7 bits
// Byte offsets in the 640-byte scratch: 0..255 the 16x16 luma prediction (stride 16), 256 and 320
// the 8x8 U and V predictions, 384 the 64 int16 coefficients, 512 the 64 int16 levels.
constexpr int kScratchU = 256, kScratchV = 320, kScratchCoeffs = 384, kScratchLevels = 512, kScratchSize = 640;

// A code of length L fills all 2^(12-L) entries that start with it, so any 12-bit peek finds it: a
// 3-bit code fills 512 entries. The maxima only grow, so they must be zeroed before the first
// fill.
void FillTable(const Mpeg4CoefficientCode (&codes)[102], int intra) {
  CompactVlcEntry* table = CompactVlcTable[intra ? 1 : 0];
  std::fill(table, table + 4096, CompactVlcEntry{0, 0, 0, 0});
  for (const Mpeg4CoefficientCode& c : codes) {
    const int shift = 12 - c.length;
    for (int i = 0; i < (1 << shift); ++i)
      table[(c.code << shift) | i] = CompactVlcEntry{c.length, c.last, c.run, static_cast<std::int16_t>(c.level)};
    MaxLevel[intra][c.last][c.run] = std::max(MaxLevel[intra][c.last][c.run], c.level);
    MaxRun[intra][c.last][c.level] = std::max(MaxRun[intra][c.last][c.level], c.run);
  }
}

}  // namespace

// Must have run before any coefficient is read; InitCompactDecoder calls it, and call_once keeps
// concurrent first calls from filling the tables twice.
void BuildCompactVlcTables() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::memset(MaxLevel, 0, sizeof MaxLevel);
    std::memset(MaxRun, 0, sizeof MaxRun);
    FillTable(kMpeg4InterCoefficientCodes, 0);
    FillTable(kMpeg4IntraCoefficientCodes, 1);
  });
}

// --- bit reader ---------------------------------------------------------------------------------

std::uint32_t CompactBitReader::WordAt(std::size_t offset) const {
  // Byte by byte against `end`: the record may stop anywhere, and what lies past it reads as 0.
  const std::size_t size = static_cast<std::size_t>(end - start);
  std::uint32_t w = 0;
  // Big-endian: the byte at `offset` lands in the top 8 bits.
  for (std::size_t i = 0; i < 4; ++i) w = (w << 8) | (offset + i < size ? start[offset + i] : 0u);
  return w;
}

// bufA holds bytes 0..3, bufB bytes 4..7, and `pos` counts the bits of bufA already used; `next`
// marks the byte where bufA starts.
void CompactBitReader::Init(const u8* data, std::size_t length) {
  start = next = data;
  end = data + length;
  bufA = WordAt(0);
  bufB = WordAt(4);
  pos = 0;
}

std::uint32_t CompactBitReader::Show(int n) const {
  // Skip keeps `pos` below 32, so for n up to 32 the wanted bits lie within the two words: at pos
  // 30, Show(6) takes two bits of bufA and four of bufB.
  const std::uint64_t both = (static_cast<std::uint64_t>(bufA) << 32) | bufB;
  return static_cast<std::uint32_t>((both << pos) >> (64 - n));
}

void CompactBitReader::Skip(int n) {
  pos += static_cast<std::uint32_t>(n);
  while (pos >= 32) {
    bufA = bufB;
    // Past the end `next` stays put (no pointer beyond the record); every further word is zero.
    const std::size_t offset = static_cast<std::size_t>(next - start) + 8;
    bufB = WordAt(offset);
    if (offset < static_cast<std::size_t>(end - start)) next += 4;
    else bufB = 0;
    pos -= 32;
  }
}

// --- code readers -------------------------------------------------------------------------------

namespace {

// Sentinel below any value the readers return, so it cannot be mistaken for a real size or
// difference.
constexpr int kBad = std::numeric_limits<int>::min();

struct MbType {
  int mode, cbpc;
};

// Mode 0 is one motion vector, 1 four vectors, 2 intra. A leading 1 is mode 0 with cbpc 0 in one
// bit; top three bits 001..011 give mode 0 with cbpc 1..3 in three bits; otherwise six bits 000mcc
// give mode 1 or 2 by m and cbpc by cc, e.g. 000110 is intra with cbpc 2.
MbType ReadCompactMbType(CompactBitReader& r) {
  const std::uint32_t v = r.Show(6);
  if (v & 0x20) return r.Skip(1), MbType{0, 0};
  if (v >> 3) return r.Skip(3), MbType{0, static_cast<int>(v >> 3)};
  r.Skip(6);
  return MbType{(v & 4) ? 2 : 1, static_cast<int>(v & 3)};
}

// CBPY as coded (the intra meaning). The two patterns that start no code read as 0 and use no bits.
int ReadCbpy(CompactBitReader& r, const Mpeg4VlcTables& t) {
  const std::uint32_t v = r.Show(6);
  if (t.cbpy[v] < 0) return 0;
  r.Skip(t.cbpyLength[v]);
  return t.cbpy[v];
}

// dct_dc_size_luminance / _chrominance; kBad for the all-zero pattern, which starts no code.
int ReadDcSize(CompactBitReader& r, bool luma) {
  // Luma codes 11, 10, 011, 010, 001 give sizes 1, 2, 0, 3, 4; then n-bit codes of n-1 zeros and a
  // one give size n+1, up to 12.
  const std::uint32_t v = r.Show(12);
  if (luma) {
    if ((v >> 10) == 3) return r.Skip(2), 1;  // 11
    if ((v >> 10) == 2) return r.Skip(2), 2;  // 10
    if ((v >> 9) == 3) return r.Skip(3), 0;   // 011
    if ((v >> 9) == 2) return r.Skip(3), 3;   // 010
    if ((v >> 9) == 1) return r.Skip(3), 4;   // 001
    for (int n = 4; n <= 11; ++n)
      if ((v >> (12 - n)) == 1) return r.Skip(n), n + 1;  // 0001 .. 00000000001
    return kBad;
  }
  // Chroma: 11, 10 and 01 read as 3, 2, 1 and give sizes 0, 1, 2; longer codes of n-1 zeros and a
  // one give size n.
  if (v >> 10) return 3 - static_cast<int>(r.Get(2));  // 11, 10, 01
  for (int n = 3; n <= 12; ++n)
    if ((v >> (12 - n)) == 1) return r.Skip(n), n;  // 001 .. 000000000001
  return kBad;
}

int ReadDcDifferential(CompactBitReader& r, int size) {
  if (size == 0) return 0;
  int v = static_cast<int>(r.Get(size));
  // A leading 0 bit marks a negative value stored as its complement: size 3 with bits 010 gives
  // -(010 ^ 111) = -5, while bits 101 give 5.
  if (!(v >> (size - 1))) v = -(v ^ ((1 << size) - 1));
  // Sizes above 8 carry one more bit after the value, which is skipped.
  if (size > 8) r.Skip(1);
  return v;
}

// One motion vector difference -32..32, or kBad for a pattern that starts no code.
int ReadMotionDifference(CompactBitReader& r, const Mpeg4VlcTables& t) {
  const std::uint32_t v = r.Show(12);
  const int magnitude = t.motion[v];
  // No bits are consumed when no code starts here.
  if (magnitude < 0) return kBad;
  r.Skip(t.motionLength[v]);
  if (magnitude == 0) return 0;
  // Nonzero magnitudes are followed by a sign bit, 1 for negative.
  return r.Get(1) ? -magnitude : magnitude;
}

// Folds a sum into -32..31 modulo 64: 30 + 5 = 35 becomes -29, and -33 becomes 31.
int WrapVector(int value) {
  if (value < -32) value += 64;
  if (value > 31) value -= 64;
  return value;
}

bool ReadMotionVector(CompactBitReader& r, const Mpeg4VlcTables& t, CompactMotionVector p, CompactMotionVector* v) {
  const int dx = ReadMotionDifference(r, t);
  if (dx == kBad) return false;
  const int dy = ReadMotionDifference(r, t);
  if (dy == kBad) return false;
  // The vector is the prediction plus the difference, wrapped into range.
  v->x = static_cast<std::int8_t>(WrapVector(p.x + dx));
  v->y = static_cast<std::int8_t>(WrapVector(p.y + dy));
  return true;
}

struct Coefficient {
  int last, run, level;  // level magnitude, 0: no code
};

// No bits are consumed when no code matches; otherwise the code and then its sign bit are, and the
// level comes back signed.
Coefficient LookUp(CompactBitReader& r, int table) {
  const CompactVlcEntry& e = CompactVlcTable[table][r.Show(12)];
  if (e.level == 0) return {0, 0, 0};
  r.Skip(e.length);
  const int negative = static_cast<int>(r.Get(1));
  return {e.last, e.run, negative ? -e.level : e.level};
}

// Places the coefficients of one block into `levels` along `scan`, from scan position `first`.
void ReadBlockCoefficients(CompactBitReader& r, std::int16_t* levels, int table, const u8* scan, int first) {
  int p = first;
  for (;;) {
    Coefficient c;
    const std::uint32_t head = r.Show(9);
    // Not the escape prefix: an ordinary code, and a missing code ends the block.
    if ((head >> 2) != kEscape) {
      c = LookUp(r, table);
      if (c.level == 0) return;
    } else if ((head & 2) == 0) {
      r.Skip(8);
      c = LookUp(r, table);
      if (c.level == 0) return;
      const int add = MaxLevel[table][c.last][c.run];
      c.level += c.level < 0 ? -add : add;
    } else if ((head & 1) == 0) {
      r.Skip(9);
      c = LookUp(r, table);
      if (c.level == 0) return;
      c.run += MaxRun[table][c.last][std::abs(c.level)] + 1;
    } else {
      r.Skip(9);
      c.last = static_cast<int>(r.Get(1));
      c.run = static_cast<int>(r.Get(6));
      c.level = static_cast<int>(r.Get(8));
      if (r.Get(1)) c.level = -c.level;
    }
    p += c.run;
    // A run past the 64 positions ends the block without writing, so `levels` is never indexed out
    // of range.
    if (p > 63) return;
    // `scan` maps a scan position to its raster index in the 8x8 block.
    levels[scan[p]] = static_cast<std::int16_t>(c.level);
    ++p;
    if (c.last) return;
  }
}

// --- pictures -----------------------------------------------------------------------------------

struct Planes {
  u8 *y, *u, *v;
  int width, height, chromaStride;
};

// Luma rows step by the coded width; the chroma offsets and stride come from the shared plane
// layout.
Planes PlanesOf(const CompactDecoderState* s, u8* picture) {
  const dsp::CompactPlanes layout = dsp::CompactPlaneLayout(s->codedWidth, s->codedHeight);
  return {picture, picture + layout.uOffset, picture + layout.vOffset, s->codedWidth, s->codedHeight,
          layout.chromaStride};
}

// The neighbour of block i of macroblock x in the current row, by the AC/DC prediction table.
// Null when that macroblock lies outside the picture or is not intra.
struct Neighbour {
  const CompactMacroblockInfo* mb;
  int block;
};

// Skipped and failed macroblocks carry mode -1 and inter ones 0 or 1, so only intra neighbours
// (mode 2) predict.
const CompactMacroblockInfo* IntraOrNull(const CompactMacroblockInfo* mb) {
  return mb && mb->mode == 2 ? mb : nullptr;
}

struct AcDcPrediction {
  int dc;        // level
  int ac[8];     // 1..7
};

// Picks the DC and AC predictor for block i from its left (a), above-left (b) and above (c)
// neighbours, missing ones counting as DC 1024. If the DC gradient b-c is no larger than a-b, the
// left neighbour predicts (direction 2, its first column); otherwise the upper one does (direction
// 1, its first row). With a=1024, b=1024, c=800: 224 > 0, so the upper block predicts and the DC
// is 800/8 = 100.
AcDcPrediction PredictAcDc(const CompactDecoderState* s, int x, int y, int i, CompactMacroblockInfo* mb) {
  const CompactMacroblockInfo* left = x > 0 ? IntraOrNull(&s->mbRowCurrent[x - 1]) : nullptr;
  const CompactMacroblockInfo* above = y > 0 ? IntraOrNull(&s->mbRowAbove[x]) : nullptr;
  const CompactMacroblockInfo* aboveLeft = x > 0 && y > 0 ? IntraOrNull(&s->mbRowAbove[x - 1]) : nullptr;
  Neighbour a{}, b{}, c{};
  switch (i) {
    // Blocks 1 to 3 take neighbours inside the current macroblock, already stored because blocks
    // go in order 0..5; chroma blocks 4 and 5 use the same block of the neighbouring macroblocks.
    case 0: a = {left, 1}; b = {aboveLeft, 3}; c = {above, 2}; break;
    case 1: a = {mb, 0}; b = {above, 2}; c = {above, 3}; break;
    case 2: a = {left, 3}; b = {left, 1}; c = {mb, 0}; break;
    case 3: a = {mb, 2}; b = {mb, 0}; c = {mb, 1}; break;
    default: a = {left, i}; b = {aboveLeft, i}; c = {above, i}; break;
  }
  auto dcOf = [](const Neighbour& n) { return n.mb ? n.mb->predictors[n.block][0] : 1024; };
  const int da = dcOf(a), db = dcOf(b), dc = dcOf(c);
  AcDcPrediction p{};
  if (std::abs(db - dc) <= std::abs(da - db)) {
    mb->direction[i] = 2;
    p.dc = da / 8;
    for (int k = 1; k <= 7; ++k) p.ac[k] = a.mb ? a.mb->predictors[a.block][7 + k] : 0;
  } else {
    mb->direction[i] = 1;
    p.dc = dc / 8;
    for (int k = 1; k <= 7; ++k) p.ac[k] = c.mb ? c.mb->predictors[c.block][k] : 0;
  }
  return p;
}

// DC prediction is always added; AC prediction goes to the first row for direction 1, the first
// column for direction 2, and nowhere for 0. The stored values are the predicted levels, with DC
// times 8, so later neighbours predict from reconstructed levels.
void ApplyAcDcPrediction(std::int16_t* levels, const AcDcPrediction& p, CompactMacroblockInfo* mb, int i) {
  levels[0] = static_cast<std::int16_t>(levels[0] + p.dc);
  std::int16_t* stored = mb->predictors[i];
  stored[0] = static_cast<std::int16_t>(levels[0] * 8);
  if (mb->direction[i] == 1)
    for (int k = 1; k <= 7; ++k) levels[k] = static_cast<std::int16_t>(levels[k] + p.ac[k]);
  else if (mb->direction[i] == 2)
    for (int k = 1; k <= 7; ++k) levels[8 * k] = static_cast<std::int16_t>(levels[8 * k] + p.ac[k]);
  for (int k = 1; k <= 7; ++k) {
    stored[k] = levels[k];
    stored[7 + k] = levels[8 * k];
  }
}

// Destination of block i of macroblock (x, y) in `pl`, with its stride.
u8* BlockAt(const Planes& pl, int x, int y, int i, int* stride) {
  if (i < 4) {
    *stride = pl.width;
    return pl.y + static_cast<std::ptrdiff_t>(16 * y + 8 * (i >> 1)) * pl.width + 16 * x + 8 * (i & 1);
  }
  *stride = pl.chromaStride;
  return (i == 4 ? pl.u : pl.v) + static_cast<std::ptrdiff_t>(8 * y) * pl.chromaStride + 8 * x;
}

// Each macroblock owns four vectors, in rows of codedWidth/16 macroblocks; intra and skipped ones
// get zeros, so neighbours' predictions read 0 there.
void ZeroVectors(CompactDecoderState* s, int x, int y) {
  std::memset(s->vectorField[static_cast<std::size_t>(y) * (s->codedWidth / 16) + x], 0,
              sizeof(CompactMotionVector) * 4);
}

// Every block carries its DC; bit 5-i of cbp says whether block i also has AC codes, luma from
// cbpy in bits 5..2 and chroma from cbpc in bits 1..0. AC codes start at scan position 1 and use
// the intra table.
bool DecodeIntraMacroblock(CompactDecoderState* s, int x, int y, int cbpc, bool acPrediction) {
  CompactBitReader& r = s->bitReader;
  const DspFunctionTable& dsp = *s->dsp;
  const int cbpy = ReadCbpy(r, BuildMpeg4VlcTables());
  CompactMacroblockInfo* mb = &s->mbRowCurrent[x];
  mb->mode = 2;
  mb->cbp = static_cast<u8>(cbpc | (cbpy << 2));
  ZeroVectors(s, x, y);
  const Planes pl = PlanesOf(s, s->currentPicture);
  for (int i = 0; i < 6; ++i) {
    std::memset(s->levels, 0, 64 * sizeof(std::int16_t));
    const AcDcPrediction p = PredictAcDc(s, x, y, i, mb);
    // Without AC prediction the direction is cleared, which picks scan 0 and skips the AC add; the
    // DC still comes from the predictor chosen above.
    if (!acPrediction) mb->direction[i] = 0;
    const int size = ReadDcSize(r, i < 4);
    // A DC size with no code fails the macroblock; DecodeCompactFrame then repeats the reference
    // for it and the rest of the picture.
    if (size == kBad) return false;
    s->levels[0] = static_cast<std::int16_t>(ReadDcDifferential(r, size));
    if (mb->cbp & (1 << (5 - i))) ReadBlockCoefficients(r, s->levels, 1, kMpeg4Scan[mb->direction[i]], 1);
    ApplyAcDcPrediction(s->levels, p, mb, i);
    dsp.DequantH263Intra(s->coeffs, s->levels, s->quantiser);
    dsp.Idct8x8(s->coeffs);
    int stride = 0;
    u8* dst = BlockAt(pl, x, y, i, &stride);
    dsp.Copy16To8Clamped(dst, s->coeffs, stride, 8);
  }
  return true;
}

// Clamps a source position so that a block of `size` plus the extra sample of a half-sample case
// stays inside a plane of `extent` samples; drops the half sample when even that cannot fit.
int ClampSource(int pos, int size, int extent, int* half) {
  if (extent - size - *half < 0) *half = 0;
  return std::clamp(pos, 0, extent - size - *half);
}

// A macroblock that repeats the reference. One that already did in the picture before (a still
// part of the scene) is left as it is: the picture it goes into held the same samples.
void CopyFromReference(CompactDecoderState* s, int x, int y) {
  std::uint8_t& same = s->sameAsReference[y * (s->codedWidth / 16) + x];
  if (same) return;
  same = 1;
  const DspFunctionTable& dsp = *s->dsp;
  const Planes cur = PlanesOf(s, s->currentPicture), ref = PlanesOf(s, s->referencePicture);
  for (int i = 0; i < 6; ++i) {
    int stride = 0;
    u8* dst = BlockAt(cur, x, y, i, &stride);
    const u8* src = BlockAt(ref, x, y, i, &stride);
    dsp.Copy8x8(dst, src, stride, stride);
  }
}

// Predicts one 8x8 chroma block of macroblock (x, y) displaced by chroma vector (cx, cy).
void PredictChroma(CompactDecoderState* s, const u8* refPlane, u8* scratch, int x, int y, int cx, int cy, int cw,
                   int ch) {
  int hx = cx & 1, hy = cy & 1;
  const int sx = ClampSource(8 * x + (cx >> 1), 8, cw, &hx);
  const int sy = ClampSource(8 * y + (cy >> 1), 8, ch, &hy);
  CompensateBlock8x8(*s->dsp, scratch, refPlane + static_cast<std::ptrdiff_t>(sy) * cw + sx, hx | (hy << 1), 8, cw);
}

bool DecodeInterMacroblock(CompactDecoderState* s, int x, int y) {
  CompactBitReader& r = s->bitReader;
  const DspFunctionTable& dsp = *s->dsp;
  const Mpeg4VlcTables& t = BuildMpeg4VlcTables();
  const MbType type = ReadCompactMbType(r);
  // Intra in a predicted picture: one more bit says whether AC prediction is used.
  if (type.mode == 2) return DecodeIntraMacroblock(s, x, y, type.cbpc, r.Get(1) != 0);
  // Predicted macroblocks use the inverted CBPY: a coded 15 means no luma block has coefficients.
  const int cbpy = 15 - ReadCbpy(r, t);
  CompactMacroblockInfo* mb = &s->mbRowCurrent[x];
  mb->mode = type.mode;
  mb->cbp = static_cast<u8>(type.cbpc | (cbpy << 2));
  CompactMotionVector* vectors = s->vectorField[static_cast<std::size_t>(y) * (s->codedWidth / 16) + x];
  const Planes ref = PlanesOf(s, s->referencePicture);
  u8* scratch = s->mbScratch;
  int cx = 0, cy = 0;
  if (type.mode == 0) {
    CompactMotionVector v{};
    if (!ReadMotionVector(r, t, PredictMotionVector(s, x, y), &v)) return false;
    // A single vector stands for all four blocks, so later block-vector predictions read it.
    for (int k = 0; k < 4; ++k) vectors[k] = v;
    int hx = v.x & 1, hy = v.y & 1;
    const int sx = ClampSource(16 * x + (v.x >> 1), 16, ref.width, &hx);
    const int sy = ClampSource(16 * y + (v.y >> 1), 16, ref.height, &hy);
    const u8* src = ref.y + static_cast<std::ptrdiff_t>(sy) * ref.width + sx;
    // Low bits of the vector select the half-sample case: 0 copy, 1 horizontal, 2 vertical, 3
    // both.
    switch (hx | (hy << 1)) {
      case 0: dsp.Copy16x16(scratch, src, 16, ref.width); break;
      case 1: dsp.HalfpelH16x16(scratch, src, 16, ref.width); break;
      case 2: dsp.HalfpelV16x16(scratch, src, 16, ref.width); break;
      default: dsp.HalfpelHv16x16(scratch, src, 16, ref.width); break;
    }
    static constexpr int kR1[4] = {0, 1, 0, 0};
    // The chroma vector halves the luma one, rounding quarter positions to half: v.x 1, 2 and 3
    // give 1, and 5 gives 3.
    cx = (v.x >> 1) + kR1[v.x & 3];
    cy = (v.y >> 1) + kR1[v.y & 3];
  } else {
    int sumX = 0, sumY = 0;
    for (int k = 0; k < 4; ++k) {
      CompactMotionVector v{};
      // Each block's prediction can use vectors of earlier blocks of this macroblock, stored on
      // the previous passes.
      if (!ReadMotionVector(r, t, PredictBlockVector(s, x, y, k), &v)) return false;
      vectors[k] = v;
      sumX += v.x;
      sumY += v.y;
      int hx = v.x & 1, hy = v.y & 1;
      const int sx = ClampSource(16 * x + 8 * (k & 1) + (v.x >> 1), 8, ref.width, &hx);
      const int sy = ClampSource(16 * y + 8 * (k >> 1) + (v.y >> 1), 8, ref.height, &hy);
      // Quadrant offsets in the 16-stride luma prediction.
      static constexpr int kOffset[4] = {0, 8, 128, 136};
      CompensateBlock8x8(dsp, scratch + kOffset[k], ref.y + static_cast<std::ptrdiff_t>(sy) * ref.width + sx,
                         hx | (hy << 1), 16, ref.width);
    }
    static constexpr int kR4[16] = {0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1};
    // The chroma vector is the sum of four divided by 8 with the rounding in kR4: sum 7 gives 0 +
    // 1 = 1, sum 14 gives 1 + 1 = 2.
    cx = (sumX >> 3) + kR4[sumX & 15];
    cy = (sumY >> 3) + kR4[sumY & 15];
  }
  const int cw = ref.chromaStride, ch = ref.height / 2;
  PredictChroma(s, ref.u, scratch + kScratchU, x, y, cx, cy, cw, ch);
  PredictChroma(s, ref.v, scratch + kScratchV, x, y, cx, cy, cw, ch);

  const Planes cur = PlanesOf(s, s->currentPicture);
  static constexpr int kPredOffset[6] = {0, 8, 128, 136, kScratchU, kScratchV};
  for (int i = 0; i < 6; ++i) {
    int stride = 0;
    u8* dst = BlockAt(cur, x, y, i, &stride);
    const u8* pred = scratch + kPredOffset[i];
    const int predStride = i < 4 ? 16 : 8;
    // Coded blocks add the inverse-transformed inter residual to the prediction; others copy the
    // prediction unchanged.
    if (mb->cbp & (1 << (5 - i))) {
      std::memset(s->levels, 0, 64 * sizeof(std::int16_t));
      ReadBlockCoefficients(r, s->levels, 0, kMpeg4Scan[0], 0);
      dsp.DequantH263Inter(s->coeffs, s->levels, s->quantiser);
      dsp.Idct8x8(s->coeffs);
      dsp.AddResidual8x8(dst, pred, s->coeffs, stride, predStride);
    } else {
      dsp.Copy8x8(dst, pred, stride, predStride);
    }
  }
  return true;
}

// Intra pictures have no skip bit: 2 bits of cbpc and 1 of AC prediction follow. In predicted
// pictures a 1 bit marks a skipped macroblock: mode -1, zero vectors, the reference copied.
bool DecodeMacroblock(CompactDecoderState* s, bool predicted, int x, int y) {
  CompactBitReader& r = s->bitReader;
  std::uint8_t& same = s->sameAsReference[y * (s->codedWidth / 16) + x];
  if (!predicted) {
    same = 0;
    const int cbpc = static_cast<int>(r.Get(2));
    const bool acPrediction = r.Get(1) != 0;
    return DecodeIntraMacroblock(s, x, y, cbpc, acPrediction);
  }
  if (r.Get(1)) {
    s->mbRowCurrent[x].mode = -1;
    ZeroVectors(s, x, y);
    CopyFromReference(s, x, y);
    return true;
  }
  // Clearing the flag makes a later skip of this macroblock copy again, since this picture differs
  // from the reference here.
  same = 0;
  return DecodeInterMacroblock(s, x, y);
}

// Median of three: (3, -1, 5) gives max(-1, min(3, 5)) = 3.
int Median(int a, int b, int c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }

// A picture that is not whole macroblocks: the decoded macroblocks, black (Y 16, U and V 128)
// where the picture goes past them.
void PutPaddedPicture(const CompactDecoderState* s, u8* out) {
  const int w = s->width, h = s->height, cw = s->codedWidth, ch = s->codedHeight;
  if (cw > 0 && ch > 0) s->dsp->Yv12ToYuyv(s->referencePicture, s->codedFrame, cw, ch);
  const std::size_t row = 2 * static_cast<std::size_t>(w), coded = 2 * static_cast<std::size_t>(ch > 0 ? cw : 0);
  for (int r = 0; r < h; ++r) {
    u8* line = out + r * row;
    const std::size_t from = r < ch ? coded : 0;
    if (from > 0) std::memcpy(line, s->codedFrame + static_cast<std::size_t>(r) * coded, from);
    for (std::size_t x = from; x < row; x += 2) {
      line[x] = 16;
      line[x + 1] = 128;
    }
  }
}

}  // namespace

// Prediction for a one-vector macroblock: the median of block 1 of the left, block 2 of the above
// and block 2 of the above-right macroblock. The first row takes the left vector alone, a
// one-column picture the above one; a missing left or above-right counts as zero.
CompactMotionVector PredictMotionVector(const CompactDecoderState* s, int x, int y) {
  const int mbw = s->codedWidth / 16;
  auto at = [&](int mx, int my, int k) {
    return s->vectorField[static_cast<std::size_t>(my) * mbw + mx][k];
  };
  const CompactMotionVector a = x > 0 ? at(x - 1, y, 1) : CompactMotionVector{0, 0};
  if (y == 0) return a;
  const CompactMotionVector b = at(x, y - 1, 2);
  if (mbw == 1) return b;
  const CompactMotionVector c = x + 1 < mbw ? at(x + 1, y - 1, 2) : CompactMotionVector{0, 0};
  return {static_cast<std::int8_t>(Median(a.x, b.x, c.x)), static_cast<std::int8_t>(Median(a.y, b.y, c.y))};
}

CompactMotionVector PredictBlockVector(const CompactDecoderState* s, int x, int y, int k) {
  const int mbw = s->codedWidth / 16;
  // Candidates as (macroblock dx, dy, block); outside the picture they count as 0.
  struct Candidate {
    int dx, dy, block;
  };
  // Row k lists block k's candidates; those with dx = dy = 0 are blocks of this macroblock that
  // DecodeInterMacroblock stored before asking for block k.
  static constexpr Candidate kCandidates[4][3] = {
      {{-1, 0, 1}, {0, -1, 2}, {0, -1, 3}},
      {{0, 0, 0}, {0, -1, 3}, {1, -1, 2}},
      {{-1, 0, 3}, {0, 0, 0}, {0, 0, 1}},
      {{0, 0, 2}, {0, 0, 0}, {0, 0, 1}},
  };
  int vx[3], vy[3];
  for (int n = 0; n < 3; ++n) {
    const Candidate& c = kCandidates[k][n];
    const int mx = x + c.dx, my = y + c.dy;
    if (mx < 0 || mx >= mbw || my < 0) {
      vx[n] = vy[n] = 0;
      continue;
    }
    const CompactMotionVector v = s->vectorField[static_cast<std::size_t>(my) * mbw + mx][c.block];
    vx[n] = v.x;
    vy[n] = v.y;
  }
  return {static_cast<std::int8_t>(Median(vx[0], vx[1], vx[2])), static_cast<std::int8_t>(Median(vy[0], vy[1], vy[2]))};
}

void CompensateBlock8x8(const DspFunctionTable& dsp, u8* dst, const u8* src, int halfCase, int dstStride,
                        int srcStride) {
  switch (halfCase) {
    case 0: dsp.Copy8x8(dst, src, dstStride, srcStride); break;
    case 1: dsp.HalfpelH8x8(dst, src, dstStride, srcStride); break;
    case 2: dsp.HalfpelV8x8(dst, src, dstStride, srcStride); break;
    default: dsp.HalfpelHv8x8(dst, src, dstStride, srcStride); break;
  }
}

// Rejects odd, zero or oversized sides. Pictures start black (Y 16, chroma 128), so a first
// predicted picture or skipped macroblock copies black, and nothing is handed to `s` until every
// allocation succeeds. E.g. 352x288: luma 101376 bytes, picture 152064, 22 macroblocks a row, 396
// in all.
int InitCompactDecoder(CompactDecoderState* s) {
  if (!s) return -1;
  if (s->width == 0 || s->height == 0 || (s->width | s->height) & 1 || s->width > kCompactMaxSide ||
      s->height > kCompactMaxSide)
    return -1;
  // The whole macroblocks of the picture; the columns and rows past them stay black.
  const int w = s->width & ~15, h = s->height & ~15;
  const bool padded = w != s->width || h != s->height;
  BuildCompactVlcTables();
  const std::size_t luma = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  const std::size_t picture = luma + luma / 2;
  const std::size_t mbw = static_cast<std::size_t>(w) / 16, mbCount = luma / 256;
  AlignedPtr<u8> scratch(static_cast<u8*>(AlignedAlloc(kScratchSize, 64)));
  AlignedPtr<u8> current(static_cast<u8*>(AlignedAlloc(picture, 64)));
  AlignedPtr<u8> reference(static_cast<u8*>(AlignedAlloc(picture, 64)));
  AlignedPtr<void> rowA(AlignedAlloc(mbw * sizeof(CompactMacroblockInfo), 64));
  AlignedPtr<void> rowB(AlignedAlloc(mbw * sizeof(CompactMacroblockInfo), 64));
  AlignedPtr<void> field(AlignedAlloc(mbCount * sizeof(CompactMotionVector) * 4, 64));
  AlignedPtr<u8> same(static_cast<u8*>(AlignedAlloc(mbCount, 64)));
  // Only padded pictures need the YUYV staging buffer, 2 bytes a sample of the coded area.
  AlignedPtr<u8> codedFrame(padded ? static_cast<u8*>(AlignedAlloc(2 * luma, 64)) : nullptr);
  if (!scratch || !current || !reference || !rowA || !rowB || !field || !same || (padded && !codedFrame)) return -1;
  std::memset(same.get(), 0, mbCount);
  std::memset(scratch.get(), 0, kScratchSize);
  for (u8* p : {current.get(), reference.get()}) {
    std::memset(p, 16, luma);
    std::memset(p + luma, 128, luma / 2);
  }
  std::memset(rowA.get(), 0, mbw * sizeof(CompactMacroblockInfo));
  std::memset(rowB.get(), 0, mbw * sizeof(CompactMacroblockInfo));
  std::memset(field.get(), 0, mbCount * sizeof(CompactMotionVector) * 4);
  s->mbScratch = scratch.release();
  // Coefficients and levels live inside the scratch block, 128 bytes each.
  s->coeffs = reinterpret_cast<std::int16_t*>(s->mbScratch + kScratchCoeffs);
  s->levels = reinterpret_cast<std::int16_t*>(s->mbScratch + kScratchLevels);
  s->currentPicture = current.release();
  s->referencePicture = reference.release();
  s->mbRowCurrent = static_cast<CompactMacroblockInfo*>(rowA.release());
  s->mbRowAbove = static_cast<CompactMacroblockInfo*>(rowB.release());
  s->vectorField = static_cast<CompactMotionVector(*)[4]>(field.release());
  s->sameAsReference = same.release();
  s->codedFrame = codedFrame.release();
  s->codedWidth = static_cast<std::uint16_t>(w);
  s->codedHeight = static_cast<std::uint16_t>(h);
  s->quantiser = 0;
  s->dsp = &CurrentDspTable();
  return 0;
}

// All pointers and sizes return to null and zero, so DecodeCompactFrame rejects the state with -2
// afterwards.
void FreeCompactDecoder(CompactDecoderState* s) {
  if (!s) return;
  AlignedFree(s->mbScratch);
  AlignedFree(s->currentPicture);
  AlignedFree(s->referencePicture);
  AlignedFree(s->mbRowCurrent);
  AlignedFree(s->mbRowAbove);
  AlignedFree(s->vectorField);
  AlignedFree(s->sameAsReference);
  AlignedFree(s->codedFrame);
  s->mbScratch = s->currentPicture = s->referencePicture = s->sameAsReference = s->codedFrame = nullptr;
  s->codedWidth = s->codedHeight = 0;
  s->coeffs = s->levels = nullptr;
  s->mbRowCurrent = s->mbRowAbove = nullptr;
  s->vectorField = nullptr;
  s->dsp = nullptr;
}

// Header: one bit for a predicted picture, two for the quantiser, giving 4, 6, 8 or 10 (bits 01
// give 6). Returns -2 for an unusable state, -1 when a macroblock could not be read, 0 otherwise;
// `out` is written in both latter cases. An empty or null record reads as zeros: an intra picture
// whose first DC size has no code, so -1 with the reference throughout.
int DecodeCompactFrame(CompactDecoderState* s, const u8* data, std::int32_t length, u8* out) {
  if (!s || !s->mbScratch || !s->dsp || !out) return -2;
  if (!data || length < 0) length = 0;
  CompactBitReader& r = s->bitReader;
  r.Init(data, static_cast<std::size_t>(length));
  const bool predicted = r.Get(1) != 0;
  s->quantiser = static_cast<u8>(2 * (r.Get(2) + 2));
  const int mbw = s->codedWidth / 16, mbh = s->codedHeight / 16;
  int result = 0;
  for (int y = 0; y < mbh; ++y) {
    for (int x = 0; x < mbw; ++x) {
      // After the first failure every remaining macroblock, the failed one included, repeats the
      // reference.
      if (result == 0 && !DecodeMacroblock(s, predicted, x, y)) result = -1;
      if (result != 0) {
        // What follows a code that starts no pattern cannot be found: keep the reference there.
        s->mbRowCurrent[x].mode = -1;
        ZeroVectors(s, x, y);
        CopyFromReference(s, x, y);
      }
    }
    // The finished row becomes the row above; the other buffer is reused for the next row.
    std::swap(s->mbRowCurrent, s->mbRowAbove);
  }
  // The decoded picture becomes the reference for the next picture and the source of the output.
  std::swap(s->currentPicture, s->referencePicture);
  if (!s->codedFrame) {
    s->dsp->Yv12ToYuyv(s->referencePicture, out, s->width, s->height);
  } else {
    PutPaddedPicture(s, out);
  }
  return result;
}

}  // namespace dvr
