// The codec library's MPEG-4 encoder: stream headers, I- and P-VOP macroblock coding, motion
// estimation, mode decision, rate control and the motion detector.
//
// The reconstruction runs through exactly the routines the library's decoder uses (the DSP
// table's dequantisation, half-sample prediction and block transfers, and the decoder's inverse
// DCT), so the encoder's reference picture equals the decoder's output of the stream byte for
// byte and P-VOPs do not drift from what the decoder shows.
#include "decoding/mp4codec/mpeg4_encoder.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <span>

#include "decoding/mp4codec/aligned_alloc.h"
#include "decoding/mp4codec/mpeg4_idct.h"

namespace dvr {
namespace {

using u8 = std::uint8_t;

Mpeg4EncoderState* StateOf(CodecContext* context) { return static_cast<Mpeg4EncoderState*>(context->privData); }

// --- code tables for writing ----------------------------------------------------------------

struct Code {
  std::uint16_t bits = 0;
  std::uint8_t length = 0;  // 0: no code
};

// Write-side tables, derived from the decoder's lookup tables and code lists, so both sides
// read and write the same codes.
struct WriteTables {
  Code mcbpcIntra[8][4];   // [mode 3/4][cbpc]
  Code mcbpcInter[8][4];   // [mode 0..4][cbpc]
  Code cbpy[16];           // by the intra meaning of the value
  Code motion[33];         // magnitude, without sign
  Code coefficient[2][2][64][32];  // [intra 0/inter 1][last][run][level 1..31]
  const Mpeg4VlcTables* vlc;
};

// The shortest prefix of a lookup table of `bits` index bits whose entry has value v.
template <class F>
Code FindCode(int bits, F&& matches) {
  for (int length = 1; length <= bits; ++length)
    for (std::uint32_t prefix = 0; prefix < (1u << length); ++prefix) {
      const std::uint32_t index = prefix << (bits - length);
      if (matches(index, length)) return Code{static_cast<std::uint16_t>(prefix), static_cast<std::uint8_t>(length)};
    }
  return Code{};
}

const WriteTables& Tables() {
  static const WriteTables tables = [] {
    WriteTables t{};
    const Mpeg4VlcTables& v = BuildMpeg4VlcTables();
    t.vlc = &v;
    for (int mode = 0; mode < 5; ++mode)
      for (int cbpc = 0; cbpc < 4; ++cbpc) {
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
    const Mpeg4CoefficientCode* lists[2] = {kMpeg4IntraCoefficientCodes, kMpeg4InterCoefficientCodes};
    for (int table = 0; table < 2; ++table)
      for (const Mpeg4CoefficientCode& c : std::span(lists[table], 102))
        if (c.level < 32 && c.run < 64)
          t.coefficient[table][c.last][c.run][c.level] = Code{c.code, c.length};
    return t;
  }();
  return tables;
}

void Put(Mpeg4BitWriter& w, Code c) { w.Put(c.bits, c.length); }

// Bits of a motion vector difference component with fcode 1 (wrapped into -32..31).
int WrapMotion(int d) {
  if (d < -32) d += 64;
  else if (d > 31) d -= 64;
  return d;
}
int MotionBits(const WriteTables& t, int d) {
  d = WrapMotion(d);
  return t.motion[std::abs(d)].length + (d != 0);
}
void PutMotion(Mpeg4BitWriter& w, const WriteTables& t, int d) {
  d = WrapMotion(d);
  Put(w, t.motion[std::abs(d)]);
  if (d != 0) w.PutBit(d < 0);
}

// One (last, run, level) event with the standard's escape modes.
void PutCoefficient(Mpeg4BitWriter& w, const WriteTables& t, int table, int last, int run, int level) {
  const int magnitude = std::abs(level);
  const int sign = level < 0;
  if (magnitude < 32) {
    const Code c = t.coefficient[table][last][run][magnitude];
    if (c.length) {
      Put(w, c);
      w.PutBit(sign);
      return;
    }
  }
  // First escape: the level less the largest level of this run.
  const int maxLevel = t.vlc->maxLevel[table][last][run];
  if (maxLevel > 0 && magnitude - maxLevel > 0 && magnitude - maxLevel < 32) {
    const Code c = t.coefficient[table][last][run][magnitude - maxLevel];
    if (c.length) {
      w.Put(3, 7);
      w.PutBit(0);
      Put(w, c);
      w.PutBit(sign);
      return;
    }
  }
  // Second escape: the run less the largest run of this level, less one.
  if (magnitude < 32) {
    const int maxRun = t.vlc->maxRun[table][last][magnitude];
    const int shortRun = run - maxRun - 1;
    if (t.coefficient[table][last][0][magnitude].length && shortRun >= 0) {
      const Code c = t.coefficient[table][last][shortRun][magnitude];
      if (c.length) {
        w.Put(3, 7);
        w.Put(2, 2);
        Put(w, c);
        w.PutBit(sign);
        return;
      }
    }
  }
  // Third escape: fixed length.
  w.Put(3, 7);
  w.Put(3, 2);
  w.PutBit(last);
  w.Put(static_cast<std::uint32_t>(run), 6);
  w.PutBit(1);
  w.Put(static_cast<std::uint32_t>(level) & 0xFFF, 12);
  w.PutBit(1);
}

// The block's levels from scan position `start` on.
void PutBlock(Mpeg4BitWriter& w, const WriteTables& t, int table, const std::int16_t* levels, int start,
              const std::uint8_t* scan) {
  int lastPos = -1;
  for (int p = 63; p >= start; --p)
    if (levels[scan[p]] != 0) {
      lastPos = p;
      break;
    }
  int run = 0;
  for (int p = start; p <= lastPos; ++p) {
    const int level = levels[scan[p]];
    if (level == 0) {
      ++run;
      continue;
    }
    PutCoefficient(w, t, table, p == lastPos, run, level);
    run = 0;
  }
}

void PutDc(Mpeg4BitWriter& w, bool luma, int diff) {
  const int magnitude = std::abs(diff);
  const int size = magnitude ? 32 - __builtin_clz(static_cast<unsigned>(magnitude)) : 0;
  if (luma) {
    static constexpr Code kSize[5] = {{3, 3}, {3, 2}, {2, 2}, {2, 3}, {1, 3}};
    if (size < 5) Put(w, kSize[size]);
    else w.Put(1, size - 1);  // size - 2 zeros and a one
  } else {
    if (size < 3) w.Put(3 - size, 2);
    else w.Put(1, size);  // size - 1 zeros and a one
  }
  if (size == 0) return;
  const int value = diff > 0 ? diff : diff + (1 << size) - 1;
  w.Put(static_cast<std::uint32_t>(value), size);
  if (size > 8) w.PutBit(1);
}

// --- block helpers -------------------------------------------------------------------------

std::uint32_t Sad16(const u8* a, int as, const u8* b, int bs) {
  __m128i acc = _mm_setzero_si128();
  for (int r = 0; r < 16; ++r, a += as, b += bs)
    acc = _mm_add_epi64(acc, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a)),
                                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(b))));
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(acc) + _mm_cvtsi128_si32(_mm_srli_si128(acc, 8)));
}

std::uint32_t Sad8(const u8* a, int as, const u8* b, int bs) {
  __m128i acc = _mm_setzero_si128();
  for (int r = 0; r < 8; ++r, a += as, b += bs)
    acc = _mm_add_epi64(acc, _mm_sad_epu8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)),
                                          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b))));
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(acc));
}

void Widen(std::int16_t* dst, const u8* src, int stride) {
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) dst[8 * r + c] = src[r * stride + c];
}

void Difference(std::int16_t* dst, const u8* src, int srcStride, const u8* pred, int predStride) {
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c)
      dst[8 * r + c] = static_cast<std::int16_t>(src[r * srcStride + c] - pred[r * predStride + c]);
}

// The decoder's inverse quantisation of inter levels.
void DequantInter(std::int16_t* coeffs, const std::int16_t* levels, int q) {
  const int step = 2 * q, add = (q & 1) ? q : q - 1;
  for (int i = 0; i < 64; ++i) {
    const int level = levels[i];
    if (level == 0) {
      coeffs[i] = 0;
      continue;
    }
    const int magnitude = step * std::abs(level) + add;
    coeffs[i] = static_cast<std::int16_t>(std::clamp(level > 0 ? magnitude : -magnitude, -2048, 2047));
  }
}

// Predicts a Size x Size block from `plane` at full-sample position (px, py) with half-sample
// flags, as the decoder does (samples outside the picture repeat the edge). Returns the samples
// and their stride.
template <int Size>
const u8* Predict(const DspFunctionTable& dsp, const u8* plane, int stride, int w, int h, int px, int py, int hx,
                  int hy, u8* out, u8* edge, int* outStride) {
  const u8* src;
  int srcStride;
  if (px >= 0 && py >= 0 && px + Size + hx <= w && py + Size + hy <= h) {
    src = plane + py * stride + px;
    srcStride = stride;
  } else {
    for (int r = 0; r <= Size; ++r) {
      const u8* row = plane + std::clamp(py + r, 0, h - 1) * stride;
      for (int c = 0; c <= Size; ++c) edge[r * 24 + c] = row[std::clamp(px + c, 0, w - 1)];
    }
    src = edge;
    srcStride = 24;
  }
  if (!hx && !hy) {
    *outStride = srcStride;
    return src;
  }
  *outStride = 16;
  if (Size == 16)
    (hx && hy ? dsp.DecHalfpelHv16x16 : hx ? dsp.DecHalfpelH16x16 : dsp.DecHalfpelV16x16)(out, src, 16, srcStride);
  else
    (hx && hy ? dsp.DecHalfpelHv8x8 : hx ? dsp.DecHalfpelH8x8 : dsp.DecHalfpelV8x8)(out, src, 16, srcStride);
  return out;
}

// --- headers -------------------------------------------------------------------------------

void WriteStreamHeaders(Mpeg4EncoderState* e) {
  Mpeg4BitWriter& w = e->writer;
  const Mpeg4DecoderState& s = e->base;
  w.PutStartCode(0x1B0);
  w.Put(static_cast<std::uint32_t>(s.profileAndLevel), 8);
  w.PutStartCode(0x1B5);
  w.PutBit(1);  // is_visual_object_identifier
  w.Put(static_cast<std::uint32_t>(s.visualObjectVerid), 4);
  w.Put(1, 3);  // priority
  w.Put(1, 4);  // video
  w.PutBit(0);  // video_signal_type
  w.Stuff();
  w.PutStartCode(0x100);
  w.PutStartCode(0x120);
  w.PutBit(0);  // random_accessible_vol
  w.Put(static_cast<std::uint32_t>(s.objectTypeIndication), 8);
  w.PutBit(s.isObjectLayerIdentifier);
  w.Put(static_cast<std::uint32_t>(s.aspectRatioInfo), 4);
  w.PutBit(1);  // vol_control_parameters
  w.Put(1, 2);  // chroma 4:2:0
  w.PutBit(s.lowDelay);
  w.PutBit(0);  // vbv_parameters
  w.Put(0, 2);  // rectangular
  w.PutBit(1);
  w.Put(static_cast<std::uint32_t>(s.timeIncrementResolution), 16);
  w.PutBit(1);
  w.PutBit(1);  // fixed_vop_rate
  w.Put(static_cast<std::uint32_t>(s.fixedVopTimeIncrement), s.timeIncrementBits);
  w.PutBit(1);
  w.Put(static_cast<std::uint32_t>(s.width), 13);
  w.PutBit(1);
  w.Put(static_cast<std::uint32_t>(s.height), 13);
  w.PutBit(1);
  w.PutBit(0);  // interlaced
  w.PutBit(1);  // obmc_disable
  w.PutBit(0);  // sprite_enable
  w.PutBit(0);  // not_8_bit
  w.PutBit(0);  // quant_type H.263
  w.PutBit(1);  // complexity_estimation_disable
  w.PutBit(1);  // resync_marker_disable
  w.PutBit(0);  // data_partitioned
  w.PutBit(0);  // scalability
  w.Stuff();
}

void WriteVopHeader(Mpeg4EncoderState* e, int type) {
  Mpeg4BitWriter& w = e->writer;
  const Mpeg4DecoderState& s = e->base;
  w.PutStartCode(0x1B6);
  w.Put(static_cast<std::uint32_t>(type), 2);
  const std::int64_t second = e->timeCounter / s.timeIncrementResolution;
  for (std::int64_t k = e->lastSecond; k < second; ++k) w.PutBit(1);  // modulo_time_base
  w.PutBit(0);
  w.PutBit(1);
  w.Put(static_cast<std::uint32_t>(e->timeCounter % s.timeIncrementResolution), s.timeIncrementBits);
  w.PutBit(1);
  w.PutBit(1);  // vop_coded
  if (type == 1) w.PutBit(s.vopRoundingType);
  w.Put(static_cast<std::uint32_t>(s.intraDcVlcThr), 3);
  w.Put(static_cast<std::uint32_t>(e->quantiser), 5);
  if (type == 1) w.Put(static_cast<std::uint32_t>(s.fcodeForward), 3);
}

// --- intra macroblocks ---------------------------------------------------------------------


int DivideRounded(int a, int b) { return a >= 0 ? (a + b / 2) / b : -((-a + b / 2) / b); }

// The six source blocks of macroblock (x, y) of `pic` into blocks[6][64].
void LoadMacroblock(const Mpeg4Picture& pic, int x, int y, std::int16_t* blocks) {
  const int ys = pic.strides[0], cs = pic.strides[1];
  const u8* py = pic.planes[0] + 16 * y * ys + 16 * x;
  Widen(blocks, py, ys);
  Widen(blocks + 64, py + 8, ys);
  Widen(blocks + 128, py + 8 * ys, ys);
  Widen(blocks + 192, py + 8 * ys + 8, ys);
  Widen(blocks + 256, pic.planes[1] + 8 * y * cs + 8 * x, cs);
  Widen(blocks + 320, pic.planes[2] + 8 * y * cs + 8 * x, cs);
}

// Codes macroblock (x, y) as intra (mode 3) and reconstructs it. In P-VOPs the not_coded bit
// and the inter MCBPC table are used.
void EncodeIntraMacroblock(Mpeg4EncoderState* e, int x, int y, bool pVop) {
  Mpeg4DecoderState* s = &e->base;
  const DspFunctionTable& dsp = *s->dsp;
  const WriteTables& t = Tables();
  Mpeg4BitWriter& w = e->writer;
  Mpeg4MacroblockRecord* mb = &s->macroblocks[y * s->mbWidth + x];
  const int q = e->quantiser;
  mb->mode = 3;
  mb->quant = q;
  std::memset(mb->mv, 0, sizeof mb->mv);

  alignas(16) std::int16_t coeffs[6 * 64];
  alignas(16) std::int16_t levels[6][64];
  alignas(16) std::int16_t coded[2][6][64];  // without and with AC prediction
  int dcDiff[6];
  LoadMacroblock(e->base.current, x, y, coeffs);
  const Mpeg4DcScalers& scalers = kMpeg4DcScalers[q];
  int gain = 0;
  int direction[6];
  for (int i = 0; i < 6; ++i) {
    std::int16_t* c = coeffs + 64 * i;
    const Mpeg4DcScaler& scaler = i < 4 ? scalers.luma : scalers.chroma;
    dsp.Fdct8x8(c);
    dsp.QuantH263Intra(levels[i], c, q);
    // The DC (0..2040 for 8-bit samples) divided by the scaler, rounded to nearest.
    levels[i][0] = static_cast<std::int16_t>(Mpeg4DivideByDcScaler(std::clamp<int>(c[0], 0, 2047), scaler));
    const Mpeg4MacroblockRecord* left = IntraNeighbour(s, x, y, kLeft[i]);
    const Mpeg4MacroblockRecord* aboveLeft = IntraNeighbour(s, x, y, kAboveLeft[i]);
    const Mpeg4MacroblockRecord* above = IntraNeighbour(s, x, y, kAbove[i]);
    const int dcLeft = left ? left->pred[kLeft[i].block][0] : 1024;
    const int dcAboveLeft = aboveLeft ? aboveLeft->pred[kAboveLeft[i].block][0] : 1024;
    const int dcAbove = above ? above->pred[kAbove[i].block][0] : 1024;
    const bool fromAbove = std::abs(dcLeft - dcAboveLeft) < std::abs(dcAboveLeft - dcAbove);
    dcDiff[i] = levels[i][0] - Mpeg4DivideByDcScaler(fromAbove ? dcAbove : dcLeft, scaler);
    direction[i] = fromAbove ? 1 : 2;
    std::memcpy(coded[0][i], levels[i], sizeof levels[i]);
    std::memcpy(coded[1][i], levels[i], sizeof levels[i]);
    const Mpeg4MacroblockRecord* from = fromAbove ? above : left;
    if (from) {
      const int fromBlock = fromAbove ? kAbove[i].block : kLeft[i].block;
      const std::int16_t* p = from->pred[fromBlock];
      for (int k = 1; k < 8; ++k) {
        int v = fromAbove ? p[k] : p[7 + k];
        if (from->quant != q) v = DivideRounded(v * from->quant, q);
        const int at = fromAbove ? k : 8 * k;
        const int residual = levels[i][at] - v;
        coded[1][i][at] = static_cast<std::int16_t>(residual);
        gain += std::abs(levels[i][at]) - std::abs(residual);
      }
    }
    // The stored values for the neighbours: what the decoder keeps.
    std::int16_t* stored = mb->pred[i];
    stored[0] = Mpeg4StoredDc(levels[i][0], scaler.scaler);
    for (int k = 1; k < 8; ++k) {
      stored[k] = levels[i][k];
      stored[7 + k] = levels[i][8 * k];
    }
  }
  const bool acPred = gain > 0;
  const int use = acPred ? 1 : 0;
  int cbp = 0;
  for (int i = 0; i < 6; ++i) {
    mb->acDirection[i] = acPred ? direction[i] : 0;
    const std::uint8_t* scan = kMpeg4Scan[mb->acDirection[i]];
    for (int p = 1; p < 64; ++p)
      if (coded[use][i][scan[p]] != 0) {
        cbp |= 1 << (5 - i);
        break;
      }
  }
  mb->cbp = cbp;

  if (pVop) {
    w.PutBit(0);  // coded
    Put(w, t.mcbpcInter[3][cbp & 3]);
  } else {
    Put(w, t.mcbpcIntra[3][cbp & 3]);
  }
  w.PutBit(acPred);
  Put(w, t.cbpy[cbp >> 2]);
  for (int i = 0; i < 6; ++i) {
    PutDc(w, i < 4, dcDiff[i]);
    if ((cbp >> (5 - i)) & 1) PutBlock(w, t, 0, coded[use][i], 1, kMpeg4Scan[mb->acDirection[i]]);
  }

  // Reconstruction, as the decoder does it.
  std::int16_t* out = s->blocks;
  for (int i = 0; i < 6; ++i) {
    dsp.DequantH263Intra(out + 64 * i, levels[i], q);
    out[64 * i] = Mpeg4DequantisedDc(levels[i][0], (i < 4 ? scalers.luma : scalers.chroma).scaler);
    s->idct(out + 64 * i);
  }
  Mpeg4Picture& rec = e->reconstructed;
  const int ys = rec.strides[0], cs = rec.strides[1];
  u8* py = rec.planes[0] + 16 * y * ys + 16 * x;
  dsp.Copy16To8Clamped(py, out, ys, 8);
  dsp.Copy16To8Clamped(py + 8, out + 64, ys, 8);
  dsp.Copy16To8Clamped(py + 8 * ys, out + 128, ys, 8);
  dsp.Copy16To8Clamped(py + 8 * ys + 8, out + 192, ys, 8);
  dsp.Copy16To8Clamped(rec.planes[1] + 8 * y * cs + 8 * x, out + 256, cs, 8);
  dsp.Copy16To8Clamped(rec.planes[2] + 8 * y * cs + 8 * x, out + 320, cs, 8);
}

// --- motion estimation ---------------------------------------------------------------------

// Lambda of the vector cost by quantiser: cost = SAD + SAD x bits x lambda / 1024. Chosen so
// that a vector's bits weigh about as much as the residual bits they save: small at fine
// quantisers (where residual bits dominate), rising with q; 0 is unused.
constexpr int kLambda[32] = {0,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                             17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};

struct SearchContext {
  const u8* cur;  // the block in the input picture
  int curStride;
  const u8* planes[4];  // reference luma, horizontal, vertical and both half-sample planes
  int stride;
  int bx, by, size;     // block position and size (16 or 8)
  int minX, maxX, minY, maxY;  // vector range, half-sample units
  int px, py;           // predictor
  int lambda;
  const WriteTables* t;
};

struct Candidate {
  int x, y;  // half-sample units
  int sad;
  int cost;
};

Candidate Evaluate(const SearchContext& c, int vx, int vy) {
  vx = std::clamp(vx, c.minX, c.maxX);
  vy = std::clamp(vy, c.minY, c.maxY);
  const u8* ref = c.planes[(vx & 1) + 2 * (vy & 1)] + (c.by + (vy >> 1)) * c.stride + c.bx + (vx >> 1);
  const int sad = static_cast<int>(c.size == 16 ? Sad16(c.cur, c.curStride, ref, c.stride)
                                                : Sad8(c.cur, c.curStride, ref, c.stride));
  const int bits = MotionBits(*c.t, vx - c.px) + MotionBits(*c.t, vy - c.py);
  return Candidate{vx, vy, sad, sad + sad * bits * c.lambda / 1024};
}

void Consider(const SearchContext& c, Candidate& best, int vx, int vy) {
  const Candidate k = Evaluate(c, vx, vy);
  if (k.cost < best.cost) best = k;
}

// Half-sample refinement around `best` (a full-sample vector): the four direct neighbours and
// the four diagonals.
void RefineHalfpel(const SearchContext& c, Candidate& best) {
  const int cx = best.x, cy = best.y;
  static constexpr int kOffsets[8][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
  for (const auto& o : kOffsets) {
    const int vx = cx + o[0], vy = cy + o[1];
    if (vx < c.minX || vx > c.maxX || vy < c.minY || vy > c.maxY) continue;
    Consider(c, best, vx, vy);
  }
}

// Full-sample vector search of a 16x16 block. Candidates: the zero vector, the median predictor
// and the neighbouring vectors; those are the left, above and above-right macroblocks' vectors
// of this VOP and the co-located macroblock's vector of the previous VOP.
Candidate SearchMacroblock(Mpeg4EncoderState* e, const SearchContext& c, int x, int y, int threshold) {
  const Mpeg4DecoderState* s = &e->base;
  const auto full = [](int v) { return v & ~1; };  // a full-sample vector near v
  Candidate best = Evaluate(c, 0, 0);
  if (best.sad < 512) return best;
  int candidates[5][2];
  int count = 0;
  candidates[count][0] = full(c.px);
  candidates[count++][1] = full(c.py);
  if (x > 0) {
    const auto& m = s->macroblocks[y * s->mbWidth + x - 1];
    candidates[count][0] = full(m.mv[1][0]);
    candidates[count++][1] = full(m.mv[1][1]);
  }
  if (y > 0) {
    const auto& m = s->macroblocks[(y - 1) * s->mbWidth + x];
    candidates[count][0] = full(m.mv[2][0]);
    candidates[count++][1] = full(m.mv[2][1]);
    if (x + 1 < s->mbWidth) {
      const auto& r = s->macroblocks[(y - 1) * s->mbWidth + x + 1];
      candidates[count][0] = full(r.mv[2][0]);
      candidates[count++][1] = full(r.mv[2][1]);
    }
  }
  const auto& p = e->previousMacroblocks[y * s->mbWidth + x];
  candidates[count][0] = full(p.mv[0][0]);
  candidates[count++][1] = full(p.mv[0][1]);
  for (int k = 0; k < count; ++k) {
    const Candidate cand = Evaluate(c, full(std::clamp(candidates[k][0], c.minX, c.maxX)),
                                    full(std::clamp(candidates[k][1], c.minY, c.maxY)));
    if (cand.cost < best.cost) best = cand;
    if (cand.sad < 512) return best;
  }
  if (best.sad >= threshold) {
    const bool small = threshold + 256 < 1280 || std::abs(c.px) + std::abs(c.py) > 1;
    static constexpr int kSmall[4][2] = {{-2, 0}, {2, 0}, {0, -2}, {0, 2}};
    static constexpr int kLarge[8][2] = {{-4, 0}, {4, 0}, {0, -4}, {0, 4}, {-2, -2}, {2, -2}, {-2, 2}, {2, 2}};
    for (int steps = 0; steps < 64; ++steps) {
      const Candidate centre = best;
      const int n = small ? 4 : 8;
      for (int k = 0; k < n; ++k) {
        const int* o = small ? kSmall[k] : kLarge[k];
        const int vx = centre.x + o[0], vy = centre.y + o[1];
        if (vx < c.minX || vx > c.maxX || vy < c.minY || vy > c.maxY) continue;
        Consider(c, best, vx, vy);
      }
      if (best.x == centre.x && best.y == centre.y) break;
    }
  }
  RefineHalfpel(c, best);
  return best;
}

// The half-sample planes the search reads its SADs from (rounding up, the last column and row
// repeated). Only the search uses them: the two-step average of the diagonal plane may differ by
// one from the exact four-sample mean, which the reconstruction (through the decoder's routines)
// never sees.
void ComputeHalfpelPlanes(Mpeg4EncoderState* e) {
  const Mpeg4Picture& ref = e->base.reference;
  const int w = e->base.mbWidth * 16, h = e->base.mbHeight * 16, stride = ref.strides[0];
  const u8* p = ref.planes[0];
  u8 *hp = e->halfpel[0], *vp = e->halfpel[1], *hvp = e->halfpel[2];
  for (int y = 0; y < h; ++y) {
    const u8* row = p + y * stride;
    const u8* next = p + std::min(y + 1, h - 1) * stride;
    const std::ptrdiff_t o = std::ptrdiff_t(y) * stride;
    int x = 0;
    for (; x + 17 <= w; x += 16) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x + 1));
      const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(next + x));
      const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(next + x + 1));
      const __m128i ab = _mm_avg_epu8(a, b), cd = _mm_avg_epu8(c, d);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(hp + o + x), ab);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(vp + o + x), _mm_avg_epu8(a, c));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(hvp + o + x), _mm_avg_epu8(ab, cd));
    }
    for (; x < w; ++x) {
      const int x1 = std::min(x + 1, w - 1);
      hp[o + x] = static_cast<u8>((row[x] + row[x1] + 1) >> 1);
      vp[o + x] = static_cast<u8>((row[x] + next[x] + 1) >> 1);
      hvp[o + x] = static_cast<u8>((((row[x] + row[x1] + 1) >> 1) + ((next[x] + next[x1] + 1) >> 1) + 1) >> 1);
    }
  }
}

// --- P-VOP macroblocks ---------------------------------------------------------------------

// The motion-compensated prediction of macroblock (x, y) with the record's vectors: luma into
// predY (stride 16), chroma into predU and predV (stride 8).
void PredictMacroblock(Mpeg4EncoderState* e, int x, int y, const Mpeg4MacroblockRecord* mb, u8* predY, u8* predU,
                       u8* predV) {
  Mpeg4DecoderState* s = &e->base;
  const DspFunctionTable& dsp = *s->dsp;
  const Mpeg4Picture& ref = s->reference;
  const int w = s->mbWidth * 16, h = s->mbHeight * 16;
  alignas(16) u8 tmp[16 * 16];
  const auto copy = [](u8* dst, int dstStride, const u8* src, int srcStride, int size) {
    for (int r = 0; r < size; ++r) std::memcpy(dst + r * dstStride, src + r * srcStride, size);
  };
  if (mb->mode != 2) {
    const int mx = mb->mv[0][0], my = mb->mv[0][1];
    int stride;
    const u8* p = Predict<16>(dsp, ref.planes[0], ref.strides[0], w, h, 16 * x + (mx >> 1), 16 * y + (my >> 1), mx & 1,
                              my & 1, tmp, s->edge, &stride);
    copy(predY, 16, p, stride, 16);
  } else {
    for (int b = 0; b < 4; ++b) {
      const int mx = mb->mv[b][0], my = mb->mv[b][1];
      const int bx = 16 * x + (b & 1) * 8, by = 16 * y + (b >> 1) * 8;
      int stride;
      const u8* p = Predict<8>(dsp, ref.planes[0], ref.strides[0], w, h, bx + (mx >> 1), by + (my >> 1), mx & 1, my & 1,
                               tmp, s->edge, &stride);
      copy(predY + (b >> 1) * 8 * 16 + (b & 1) * 8, 16, p, stride, 8);
    }
  }
  int cx, cy;
  ChromaVector(*mb, &cx, &cy);
  u8* chroma[2] = {predU, predV};
  for (int c = 0; c < 2; ++c) {
    int stride;
    const u8* p = Predict<8>(dsp, ref.planes[1 + c], ref.strides[1], w / 2, h / 2, 8 * x + (cx >> 1), 8 * y + (cy >> 1),
                             cx & 1, cy & 1, tmp, s->edge, &stride);
    copy(chroma[c], 8, p, stride, 8);
  }
}

// Inter residual levels of the six blocks against the prediction; returns the coded block pattern.
int InterLevels(Mpeg4EncoderState* e, int x, int y, const u8* predY, const u8* predU, const u8* predV,
                std::int16_t (*levels)[64]) {
  const Mpeg4DecoderState* s = &e->base;
  const DspFunctionTable& dsp = *s->dsp;
  const Mpeg4Picture& cur = s->current;
  const int ys = cur.strides[0], cs = cur.strides[1];
  const u8* src[6] = {cur.planes[0] + 16 * y * ys + 16 * x, cur.planes[0] + 16 * y * ys + 16 * x + 8,
                      cur.planes[0] + (16 * y + 8) * ys + 16 * x, cur.planes[0] + (16 * y + 8) * ys + 16 * x + 8,
                      cur.planes[1] + 8 * y * cs + 8 * x, cur.planes[2] + 8 * y * cs + 8 * x};
  const u8* pred[6] = {predY, predY + 8, predY + 128, predY + 136, predU, predV};
  const int predStride[6] = {16, 16, 16, 16, 8, 8};
  int cbp = 0;
  alignas(16) std::int16_t diff[64];
  for (int i = 0; i < 6; ++i) {
    Difference(diff, src[i], i < 4 ? ys : cs, pred[i], predStride[i]);
    dsp.Fdct8x8(diff);
    if (dsp.QuantH263Inter(levels[i], diff, e->quantiser) != 0) cbp |= 1 << (5 - i);
  }
  return cbp;
}

void ReconstructInter(Mpeg4EncoderState* e, int x, int y, int cbp, const u8* predY, const u8* predU, const u8* predV,
                      std::int16_t (*levels)[64]) {
  Mpeg4DecoderState* s = &e->base;
  const DspFunctionTable& dsp = *s->dsp;
  Mpeg4Picture& rec = e->reconstructed;
  const int ys = rec.strides[0], cs = rec.strides[1];
  u8* dst[6] = {rec.planes[0] + 16 * y * ys + 16 * x, rec.planes[0] + 16 * y * ys + 16 * x + 8,
                rec.planes[0] + (16 * y + 8) * ys + 16 * x, rec.planes[0] + (16 * y + 8) * ys + 16 * x + 8,
                rec.planes[1] + 8 * y * cs + 8 * x, rec.planes[2] + 8 * y * cs + 8 * x};
  const u8* pred[6] = {predY, predY + 8, predY + 128, predY + 136, predU, predV};
  const int predStride[6] = {16, 16, 16, 16, 8, 8};
  for (int i = 0; i < 6; ++i) {
    const int ds = i < 4 ? ys : cs;
    if ((cbp >> (5 - i)) & 1) {
      std::int16_t* out = s->blocks + 64 * i;
      DequantInter(out, levels[i], e->quantiser);
      s->idct(out);
      dsp.AddResidual8x8(dst[i], pred[i], out, ds, predStride[i]);
    } else {
      dsp.Copy8x8(dst[i], pred[i], ds, predStride[i]);
    }
  }
}

bool Intra(const Mpeg4MacroblockRecord& mb) { return mb.mode == 3 || mb.mode == 4; }

void EncodePredictedMacroblock(Mpeg4EncoderState* e, int x, int y) {
  Mpeg4DecoderState* s = &e->base;
  const DspFunctionTable& dsp = *s->dsp;
  const WriteTables& t = Tables();
  Mpeg4BitWriter& w = e->writer;
  const int index = y * s->mbWidth + x;
  Mpeg4MacroblockRecord* mb = &s->macroblocks[index];
  const int q = e->quantiser;
  const int width = s->mbWidth * 16, height = s->mbHeight * 16;
  const Mpeg4Picture& cur = s->current;
  const int ys = cur.strides[0];
  const u8* curY = cur.planes[0] + 16 * y * ys + 16 * x;

  // This macroblock's vectors are read as zero by the predictor until they are set.
  mb->mode = 0;
  mb->quant = q;
  std::memset(mb->mv, 0, sizeof mb->mv);
  int px, py;
  PredictMotionVector(s, x, y, 0, &px, &py);

  SearchContext c{};
  c.cur = curY;
  c.curStride = ys;
  c.planes[0] = s->reference.planes[0];
  c.planes[1] = e->halfpel[0];
  c.planes[2] = e->halfpel[1];
  c.planes[3] = e->halfpel[2];
  c.stride = s->reference.strides[0];
  c.bx = 16 * x;
  c.by = 16 * y;
  c.size = 16;
  c.minX = std::max(-32, -2 * c.bx);
  c.maxX = std::min(31, 2 * (width - 16 - c.bx));
  c.minY = std::max(-32, -2 * c.by);
  c.maxY = std::min(31, 2 * (height - 16 - c.by));
  c.px = px;
  c.py = py;
  c.lambda = kLambda[q];
  c.t = &t;

  int threshold = 256;
  if (y > 0) {
    int neighbour = e->macroblockSad[index - s->mbWidth];
    if (x > 0) neighbour = std::min(neighbour, e->macroblockSad[index - 1]);
    threshold = std::clamp(neighbour / 4, 256, 768);
  }
  const Candidate best = SearchMacroblock(e, c, x, y, threshold);
  int bestSad = best.sad;

  // Four vectors, each searched around the single vector with the half-sample steps.
  bool fourVectors = false;
  int vectors4[4][2];
  if (best.sad > 1499 && x > 0 && y > 0 && x + 1 < s->mbWidth && y + 1 < s->mbHeight) {
    int sum = 0;
    for (int b = 0; b < 4; ++b) {
      SearchContext c8 = c;
      c8.size = 8;
      c8.bx = 16 * x + (b & 1) * 8;
      c8.by = 16 * y + (b >> 1) * 8;
      c8.cur = cur.planes[0] + c8.by * ys + c8.bx;
      c8.minX = std::max(-32, -2 * c8.bx);
      c8.maxX = std::min(31, 2 * (width - 8 - c8.bx));
      c8.minY = std::max(-32, -2 * c8.by);
      c8.maxY = std::min(31, 2 * (height - 8 - c8.by));
      PredictMotionVector(s, x, y, b, &c8.px, &c8.py);
      Candidate b8 = Evaluate(c8, best.x, best.y);
      static constexpr int kOffsets[8][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
      for (const auto& o : kOffsets) {
        const int vx = best.x + o[0], vy = best.y + o[1];
        if (vx < c8.minX || vx > c8.maxX || vy < c8.minY || vy > c8.maxY) continue;
        Consider(c8, b8, vx, vy);
      }
      vectors4[b][0] = b8.x;
      vectors4[b][1] = b8.y;
      mb->mv[b][0] = b8.x;  // the next block's predictor reads it
      mb->mv[b][1] = b8.y;
      sum += b8.sad;
    }
    std::memset(mb->mv, 0, sizeof mb->mv);
    if (sum + 2 * q <= best.sad) {
      fourVectors = true;
      bestSad = sum;
    }
  }
  e->macroblockSad[index] = bestSad;

  // Not coded: the reference at the same place quantises to nothing.
  alignas(16) std::int16_t levels[6][64];
  alignas(16) u8 predY[256], predU[64], predV[64];
  if (q * 128 >= bestSad) {
    mb->mode = 0;
    PredictMacroblock(e, x, y, mb, predY, predU, predV);  // zero vectors
    if (InterLevels(e, x, y, predY, predU, predV, levels) == 0) {
      mb->mode = -1;
      w.PutBit(1);
      ReconstructInter(e, x, y, 0, predY, predU, predV, levels);
      return;
    }
  }

  int bias = q <= 10 ? 750 : 60 * q + 150;
  if (y > 0 && Intra(s->macroblocks[index - s->mbWidth])) bias -= 80;
  if (x > 0 && Intra(s->macroblocks[index - 1])) bias -= 80;
  if (bias < bestSad && static_cast<int>(dsp.Dev16x16(curY, ys)) < bestSad - bias) {
    EncodeIntraMacroblock(e, x, y, true);
    return;
  }

  mb->mode = fourVectors ? 2 : 0;
  for (int b = 0; b < 4; ++b) {
    mb->mv[b][0] = fourVectors ? vectors4[b][0] : best.x;
    mb->mv[b][1] = fourVectors ? vectors4[b][1] : best.y;
  }
  PredictMacroblock(e, x, y, mb, predY, predU, predV);
  const int cbp = InterLevels(e, x, y, predY, predU, predV, levels);
  if (!fourVectors && best.x == 0 && best.y == 0 && cbp == 0) {
    mb->mode = -1;
    std::memset(mb->mv, 0, sizeof mb->mv);
    w.PutBit(1);
    ReconstructInter(e, x, y, 0, predY, predU, predV, levels);
    return;
  }
  mb->cbp = cbp;
  w.PutBit(0);
  Put(w, t.mcbpcInter[mb->mode][cbp & 3]);
  Put(w, t.cbpy[15 - (cbp >> 2)]);
  // Vectors against the median predictor, each block's after the ones before it are known.
  Mpeg4MacroblockRecord saved = *mb;
  std::memset(mb->mv, 0, sizeof mb->mv);
  for (int b = 0; b < (fourVectors ? 4 : 1); ++b) {
    int bx, by;
    PredictMotionVector(s, x, y, b, &bx, &by);
    PutMotion(w, t, saved.mv[b][0] - bx);
    PutMotion(w, t, saved.mv[b][1] - by);
    mb->mv[b][0] = saved.mv[b][0];
    mb->mv[b][1] = saved.mv[b][1];
  }
  std::memcpy(mb->mv, saved.mv, sizeof mb->mv);
  for (int i = 0; i < 6; ++i)
    if ((cbp >> (5 - i)) & 1) PutBlock(w, t, 1, levels[i], 0, kMpeg4Scan[0]);
  ReconstructInter(e, x, y, cbp, predY, predU, predV, levels);
}

// --- pictures and buffers ------------------------------------------------------------------

void FreeEncoderBuffers(Mpeg4EncoderState* e) {
  AlignedFree(e->base.macroblocks);
  e->base.macroblocks = nullptr;
  AlignedFree(e->previousMacroblocks);
  e->previousMacroblocks = nullptr;
  AlignedFree(e->macroblockSad);
  e->macroblockSad = nullptr;
  FreePicture(&e->base.current);
  FreePicture(&e->base.reference);
  FreePicture(&e->reconstructed);
  for (u8*& p : e->halfpel) {
    AlignedFree(p);
    p = nullptr;
  }
  AlignedFree(e->previousLuma);
  e->previousLuma = nullptr;
  AlignedFree(e->motionMask);
  e->motionMask = nullptr;
}

void ClearPicture(Mpeg4Picture* p) {
  const int h = p->height, ch = (h + 1) / 2;
  std::memset(p->planes[0], 0, static_cast<std::size_t>(p->strides[0]) * h);
  std::memset(p->planes[1], 128, static_cast<std::size_t>(p->strides[1]) * ch);
  std::memset(p->planes[2], 128, static_cast<std::size_t>(p->strides[2]) * ch);
}

CodecRecord g_encoderRecord = {
    "mpeg4", 0, kMpeg4EncoderId, static_cast<std::int32_t>(sizeof(Mpeg4EncoderState)),
    InitMpeg4Encoder, EncodeMpeg4Frame, CloseMpeg4Encoder, nullptr, 8, 0, nullptr, {0, 0},
};

}  // namespace

CodecRecord* Mpeg4EncoderRecord() { return &g_encoderRecord; }

int InitMpeg4Encoder(CodecContext* context) {
  Mpeg4EncoderState* e = StateOf(context);
  if (!e) return kCodecNoMemory;
  if (context->startQuantiser < 1 || context->startQuantiser > 31) return kMpeg4EncoderBadQuantiser;
  const int width = context->width, height = context->height;
  // The size is checked before anything is allocated. One that is not whole macroblocks is coded
  // in whole macroblocks, the picture's last column and row repeated over the rest.
  if (width <= 0 || height <= 0 || (width | height) & 1 || width > kMpeg4MaxWidth || height > kMpeg4MaxHeight)
    return kMpeg4EncoderBadSize;
  Mpeg4DecoderState* s = &e->base;
  s->context = context;
  s->dsp = &CurrentDspTable();
  s->vlc = &BuildMpeg4VlcTables();
  s->idct = SelectMpeg4Idct();
  (void)Tables();
  e->quantiser = context->startQuantiser;
  e->bitRate = context->bitRate;
  e->frameRate = context->frameRate > 0 ? context->frameRate : 25;
  e->tolerance = std::clamp(context->rateTolerance, 0, 98);
  e->rateControl = context->rateControl;
  s->width = width;
  s->height = height;
  s->mbWidth = (width + 15) / 16;
  s->mbHeight = (height + 15) / 16;
  const int paddedWidth = 16 * s->mbWidth, paddedHeight = 16 * s->mbHeight;

  const std::size_t count = static_cast<std::size_t>(s->mbWidth) * s->mbHeight;
  s->macroblocks = static_cast<Mpeg4MacroblockRecord*>(AlignedAlloc(count * sizeof(Mpeg4MacroblockRecord), 64));
  e->previousMacroblocks = static_cast<Mpeg4MacroblockRecord*>(AlignedAlloc(count * sizeof(Mpeg4MacroblockRecord), 64));
  e->macroblockSad = static_cast<std::int32_t*>(AlignedAlloc(count * sizeof(std::int32_t), 64));
  bool ok = s->macroblocks && e->previousMacroblocks && e->macroblockSad &&
            AllocPicture(&s->current, paddedWidth, paddedHeight, 0) == 0 &&
            AllocPicture(&s->reference, paddedWidth, paddedHeight, 0) == 0 &&
            AllocPicture(&e->reconstructed, paddedWidth, paddedHeight, 0) == 0;
  const std::size_t lumaSize = static_cast<std::size_t>(ok ? s->reference.strides[0] : 0) * paddedHeight;
  for (u8*& p : e->halfpel) {
    p = ok ? static_cast<u8*>(AlignedAlloc(lumaSize + 64, 64)) : nullptr;
    ok = ok && p;
  }
  // The motion detector's pictures have the rows of the encoder's own luma plane.
  e->previousLuma = ok ? static_cast<u8*>(AlignedAlloc(lumaSize, 64)) : nullptr;
  e->motionMask = ok ? static_cast<u8*>(AlignedAlloc(lumaSize, 64)) : nullptr;
  if (!ok || !e->previousLuma || !e->motionMask) {
    FreeEncoderBuffers(e);
    return kCodecNoMemory;
  }
  std::memset(e->motionMask, 0, lumaSize);
  std::memset(s->macroblocks, 0, count * sizeof(Mpeg4MacroblockRecord));
  std::memset(e->previousMacroblocks, 0, count * sizeof(Mpeg4MacroblockRecord));
  std::memset(e->macroblockSad, 0, count * sizeof(std::int32_t));
  ClearPicture(&s->current);
  ClearPicture(&s->reference);
  ClearPicture(&e->reconstructed);

  s->profileAndLevel = 0xF4;
  s->visualObjectVerid = 1;
  s->objectTypeIndication = 1;
  s->isObjectLayerIdentifier = 0;
  s->layerVerid = 1;
  s->aspectRatioInfo = 1;
  s->lowDelay = 1;
  s->timeIncrementResolution = 25;
  s->timeIncrementBits = std::max(1, Log2Bin(25 - 1));
  s->fixedVopTimeIncrement = 1;
  s->spriteEnable = 0;
  s->quantPrecision = 5;
  s->bitsPerPixel = 8;
  s->quantType = 0;
  s->vopRoundingType = 0;
  s->intraDcVlcThr = 0;
  s->fcodeForward = 1;
  s->fcodeBackward = 2;
  s->resyncMarkerDisable = 1;
  context->encoderPicture = &s->reference;
  return 0;
}

int CloseMpeg4Encoder(CodecContext* context) {
  if (Mpeg4EncoderState* e = StateOf(context)) FreeEncoderBuffers(e);
  context->encoderPicture = nullptr;
  return 0;
}

int EncodeMpeg4Frame(CodecContext* context, std::uint8_t* out, int outSize, CodecPicture* input) {
  Mpeg4EncoderState* e = StateOf(context);
  if (!e || !e->base.macroblocks || !input) return kMpeg4EncoderBadInput;
  Mpeg4DecoderState* s = &e->base;
  const DspFunctionTable& dsp = *s->dsp;
  if (ConvertInputPicture(dsp, &s->current, input, s->width, s->height, 0) < 0) return kMpeg4EncoderBadInput;
  DetectMotion(e, static_cast<MotionRecord*>(context->motionData));

  e->writer.Init(out, outSize);
  const bool intra = input->strides[3] == kMpeg4ForceIntra || e->frameCounter == 0 || e->frameCounter == 132 ||
                     !s->haveReference;
  const int type = intra ? 0 : 1;
  if (intra) WriteStreamHeaders(e);
  WriteVopHeader(e, type);
  const int total = s->mbWidth * s->mbHeight;
  if (intra) {
    for (int i = 0; i < total; ++i) EncodeIntraMacroblock(e, i % s->mbWidth, i / s->mbWidth, false);
  } else {
    ComputeHalfpelPlanes(e);
    for (int i = 0; i < total; ++i) {
      EncodePredictedMacroblock(e, i % s->mbWidth, i / s->mbWidth);
      if (e->writer.overflow) break;
    }
  }
  e->writer.Stuff();
  if (e->writer.overflow) return kMpeg4EncoderOverflow;  // nothing moves on: the picture was never delivered
  const int bytes = static_cast<int>(e->writer.bytes);

  input->strides[3] = type;
  context->lastCodingType = type;
  if (intra) {
    e->frameCounter = 0;
  } else if (e->rateControl && e->bitRate > 0) {
    const std::int64_t target = static_cast<std::int64_t>(e->bitRate) / e->frameRate / 8;
    const std::int64_t band = (100 - e->tolerance) * target / 100;
    if (bytes < target - band) e->quantiser = std::max(4, e->quantiser - 1);
    else if (bytes > target + band) e->quantiser = std::min(15, e->quantiser + 1);
    else e->quantiser = std::clamp(e->quantiser, 4, 15);
  }
  ++e->frameCounter;
  e->lastSecond = e->timeCounter / s->timeIncrementResolution;
  ++e->timeCounter;
  e->lastFrameBytes = bytes;
  SwapPicturePlanes(&s->reference, &e->reconstructed);
  std::swap(s->macroblocks, e->previousMacroblocks);
  s->haveReference = 1;
  ++context->frameNumber;
  return bytes;
}

// --- motion detection ----------------------------------------------------------------------

int DetectMotion(Mpeg4EncoderState* e, MotionRecord* record) {
  const Mpeg4DecoderState* s = &e->base;
  const int w = s->width, h = s->height;
  const u8* luma = s->current.planes[0];
  const int stride = s->current.strides[0];
  if (record && record->macroblockMap)
    std::memset(record->macroblockMap, 0, static_cast<std::size_t>(s->mbWidth) * s->mbHeight);
  int groups = 0, hits = 0;
  if (!e->haveMotionReference) {
    groups = kMotionFirstPictureGroups;
  } else {
    // One pass over the whole plane, rows and their padding alike (the routine's blocks of 32
    // bytes need not end with a row; the last few bytes it leaves keep their 0, unchanged).
    u8* mask = e->motionMask;
    s->dsp->MotionMask(mask, e->previousLuma, luma, stride, h, 15);
    const int depth = w >= 400 ? 3 : 1;  // rows above that must have changed alike
    const bool fullScan = record && record->macroblockMap;
    // A group: four adjacent mask bytes with the same non-zero direction.
    const auto group = [&](int r, int gx) -> int {
      const u8* m = mask + r * stride + 4 * gx;
      std::uint32_t v;
      std::memcpy(&v, m, 4);
      return (v == 0x01010101u || v == 0xFFFFFFFFu) ? m[0] : 0;
    };
    bool stop = false;
    for (int r = depth; r < h && !stop; ++r)
      for (int gx = 0; gx < w / 4; ++gx) {
        const int d = group(r, gx);
        if (!d) continue;
        bool alike = true;
        for (int k = 1; k <= depth && alike; ++k) alike = group(r - k, gx) == d;
        if (!alike) continue;
        ++groups;
        const int px = 4 * gx;
        bool inside = !record || record->regionCount <= 0 || !record->regions;
        for (int k = 0; !inside && k < record->regionCount; ++k) {
          const MotionRegion& g = record->regions[k];
          inside = px >= g.x && px + 4 <= g.x + g.width && r >= g.y && r < g.y + g.height;
        }
        if (!inside) continue;
        ++hits;
        if (fullScan) record->macroblockMap[(r / 16) * s->mbWidth + px / 16] = 1;
        if (record && !fullScan && hits > record->threshold && groups > 10) {
          stop = true;
          break;
        }
      }
  }
  std::memcpy(e->previousLuma, luma, static_cast<std::size_t>(stride) * h);
  e->haveMotionReference = 1;
  e->motionGroups = groups;
  if (record) record->hits = hits;
  return groups;
}

}  // namespace dvr
