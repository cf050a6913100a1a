// Macroblock decoding of I- and P-VOPs: motion vector and AC/DC prediction, motion
// compensation and the block reconstruction through the decoder's DSP table.
#include <emmintrin.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "decoding/mp4codec/mpeg4_code_readers.h"
#include "decoding/mp4codec/mpeg4_decoder.h"
#include "decoding/dsp/mpeg4_idct.h"

namespace dvr {
namespace {

using namespace mpeg4_codes;
using u8 = std::uint8_t;

// --- block transfers -----------------------------------------------------------------------
// The pixel routines of the macroblock loop, inlined with SSE2 (the results of the DSP table's
// Copy8x8, AddResidual8x8 and Copy16To8Clamped, without a call per block).

// Written out store by store: as a loop, the compiler makes it a memset call, far slower for 128 bytes.
inline void FillBlock(std::int16_t* block, int value) {
  const __m128i v = _mm_set1_epi16(static_cast<std::int16_t>(value));
  __m128i* p = reinterpret_cast<__m128i*>(block);
  _mm_store_si128(p, v);
  _mm_store_si128(p + 1, v);
  _mm_store_si128(p + 2, v);
  _mm_store_si128(p + 3, v);
  _mm_store_si128(p + 4, v);
  _mm_store_si128(p + 5, v);
  _mm_store_si128(p + 6, v);
  _mm_store_si128(p + 7, v);
}

inline void ClearBlock(std::int16_t* block) { FillBlock(block, 0); }

inline void CopyBlock8(u8* dst, const u8* src, int dstStride, int srcStride) {
  for (int r = 0; r < 8; ++r, dst += dstStride, src += srcStride)
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src)));
}

inline void CopyBlock16(u8* dst, const u8* src, int dstStride, int srcStride) {
  for (int r = 0; r < 16; ++r, dst += dstStride, src += srcStride)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_loadu_si128(reinterpret_cast<const __m128i*>(src)));
}

// dst = prediction + residual as a 16-bit sum (wrapping), limited to 0..255.
inline void AddResidualBlock8(u8* dst, const u8* pred, const std::int16_t* residual, int dstStride, int predStride) {
  const __m128i zero = _mm_setzero_si128();
  for (int r = 0; r < 8; r += 2, dst += 2 * dstStride, pred += 2 * predStride, residual += 16) {
    const __m128i p0 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pred)), zero);
    const __m128i p1 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pred + predStride)), zero);
    const __m128i s0 = _mm_add_epi16(p0, _mm_load_si128(reinterpret_cast<const __m128i*>(residual)));
    const __m128i s1 = _mm_add_epi16(p1, _mm_load_si128(reinterpret_cast<const __m128i*>(residual + 8)));
    const __m128i out = _mm_packus_epi16(s0, s1);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), out);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + dstStride), _mm_srli_si128(out, 8));
  }
}

// dst = prediction + value as a 16-bit sum (wrapping), limited to 0..255: AddResidualBlock8 of a
// block of one value.
inline void AddConstantBlock8(u8* dst, const u8* pred, int value, int dstStride, int predStride) {
  const __m128i zero = _mm_setzero_si128(), v = _mm_set1_epi16(static_cast<std::int16_t>(value));
  for (int r = 0; r < 8; r += 2, dst += 2 * dstStride, pred += 2 * predStride) {
    const __m128i p0 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pred)), zero);
    const __m128i p1 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pred + predStride)), zero);
    const __m128i out = _mm_packus_epi16(_mm_add_epi16(p0, v), _mm_add_epi16(p1, v));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), out);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + dstStride), _mm_srli_si128(out, 8));
  }
}

// dst = samples limited to 0..255.
inline void PutBlock8(u8* dst, const std::int16_t* samples, int dstStride) {
  for (int r = 0; r < 8; r += 2, dst += 2 * dstStride, samples += 16) {
    const __m128i out = _mm_packus_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(samples)),
                                         _mm_load_si128(reinterpret_cast<const __m128i*>(samples + 8)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), out);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + dstStride), _mm_srli_si128(out, 8));
  }
}

// --- AC/DC prediction ----------------------------------------------------------------------


int DivideRounded(int a, int b) { return a >= 0 ? (a + b / 2) / b : -((-a + b / 2) / b); }

// An AC level dequantised by the H.263 method (2q|L| + add with L's sign, limited to -2048..2047):
// the DSP table's DequantH263Intra and the coefficient reader's result.
std::int16_t DequantisedAc(int level, int q) {
  if (level == 0) return 0;
  const int magnitude = 2 * q * std::abs(level) + ((q & 1) ? q : q - 1);
  return static_cast<std::int16_t>(std::clamp(level > 0 ? magnitude : -magnitude, -2048, 2047));
}

// Decodes one intra macroblock's six blocks into the current picture. The coefficient reader
// writes each block's coefficients dequantised, and its levels beside them for the prediction;
// the DC and the AC values the prediction changes are dequantised again afterwards.
void DecodeIntraMacroblock(Mpeg4DecoderState* s, int x, int y, Mpeg4MacroblockRecord* mb, bool acPred) {
  Mpeg4BitReader& r = s->reader;
  const Mpeg4VlcTables& t = *s->vlc;
  static constexpr int kThreshold[8] = {99, 13, 15, 17, 19, 21, 23, 0};
  const bool dcWithAcCodes = mb->quant >= kThreshold[s->intraDcVlcThr & 7];
  const Mpeg4DcScalers& scalers = kMpeg4DcScalers[mb->quant];
  std::int16_t* levels = s->levels;
  for (int i = 0; i < 6; ++i) ClearBlock(levels + 64 * i);
  for (int i = 0; i < 6; ++i) {
    std::int16_t* block = levels + 64 * i;
    std::int16_t* out = s->blocks + 64 * i;
    const Mpeg4IntraPredictor predictor = IntraPredictor(s, x, y, i);
    const Mpeg4DcScaler& scaler = i < 4 ? scalers.luma : scalers.chroma;
    const int dcPredictor = Mpeg4DivideByDcScaler(predictor.dc, scaler);
    const int direction = acPred ? (predictor.fromAbove ? 1 : 2) : 0;
    mb->acDirection[i] = direction;

    const bool coded = (mb->cbp >> (5 - i)) & 1;
    int start = 1;
    if (dcWithAcCodes) {
      start = 0;
    } else {
      const int size = i < 4 ? ReadDcSizeLuma(r) : ReadDcSizeChroma(r);
      if (size < 0) s->damaged = 1;
      block[0] = static_cast<std::int16_t>(size > 0 ? ReadDcDifference(r, size) : 0);
    }
    const bool acPredicted = direction != 0 && predictor.from;
    if (coded || acPredicted) ClearBlock(out);
    if (coded && !ReadCoefficients<true, true>(r, t, 0, out, start, kMpeg4Scan[direction], mb->quant, nullptr, block))
      s->damaged = 1;

    block[0] = static_cast<std::int16_t>(std::clamp(block[0] + dcPredictor, -2048, 2047));
    if (acPredicted) {
      const Mpeg4MacroblockRecord* from = predictor.from;
      const std::int16_t* p = from->pred[predictor.block];
      const bool sameQuant = from->quant == mb->quant;
      for (int k = 1; k < 8; ++k) {
        int v = direction == 1 ? p[k] : p[7 + k];
        if (!sameQuant) v = DivideRounded(v * from->quant, mb->quant);
        const int at = direction == 1 ? k : 8 * k;
        block[at] = static_cast<std::int16_t>(std::clamp(block[at] + v, -2048, 2047));
        out[at] = DequantisedAc(block[at], mb->quant);
      }
    }
    std::int16_t* stored = mb->pred[i];
    stored[0] = Mpeg4StoredDc(block[0], scaler.scaler);
    for (int k = 1; k < 8; ++k) {
      stored[k] = block[k];
      stored[7 + k] = block[8 * k];
    }
    const std::int16_t dc = Mpeg4DequantisedDc(block[0], scaler.scaler);
    if (!coded && !acPredicted) {
      // Only the DC: transformed to one value.
      FillBlock(out, Mpeg4IdctDcOnly(dc));
      continue;
    }
    out[0] = dc;
    s->idct(out);
  }
  const int ys = s->current.strides[0], cs = s->current.strides[1];
  u8* py = s->rowInto[0] + 16 * x;
  PutBlock8(py, s->blocks, ys);
  PutBlock8(py + 8, s->blocks + 64, ys);
  PutBlock8(py + 8 * ys, s->blocks + 128, ys);
  PutBlock8(py + 8 * ys + 8, s->blocks + 192, ys);
  PutBlock8(s->rowInto[1] + 8 * x, s->blocks + 256, cs);
  PutBlock8(s->rowInto[2] + 8 * x, s->blocks + 320, cs);
}

// --- motion compensation -------------------------------------------------------------------

// Half-sample interpolation, 8 or 16 samples a row with SSE2: rounding up (vop_rounding_type 0,
// the DSP table's DecHalfpel results) (a + b + 1) >> 1 and (a + b + c + d + 2) >> 2; rounding
// down (vop_rounding_type 1) (a + b) >> 1 and (a + b + c + d + 1) >> 2.
template <int Size>
__m128i LoadRow(const u8* p) {
  return Size == 16 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(p))
                    : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}
template <int Size>
void StoreRow(u8* p, __m128i v) {
  if (Size == 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
  else _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
}
// (a + b) >> 1 per byte.
inline __m128i AverageDown(__m128i a, __m128i b) {
  return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
}

template <int Size, bool Down>
void Halfpel(u8* dst, const u8* src, int dstStride, int srcStride, int hx, int hy) {
  const auto average = [](__m128i a, __m128i b) { return Down ? AverageDown(a, b) : _mm_avg_epu8(a, b); };
  if (!hy) {
    for (int r = 0; r < Size; ++r, dst += dstStride, src += srcStride)
      StoreRow<Size>(dst, average(LoadRow<Size>(src), LoadRow<Size>(src + 1)));
    return;
  }
  if (!hx) {
    for (int r = 0; r < Size; ++r, dst += dstStride, src += srcStride)
      StoreRow<Size>(dst, average(LoadRow<Size>(src), LoadRow<Size>(src + srcStride)));
    return;
  }
  const __m128i zero = _mm_setzero_si128(), bias = _mm_set1_epi16(Down ? 1 : 2);
  // Horizontal pair sums of a row, low and high eight samples in 16 bits.
  const auto sums = [&](const u8* p, __m128i& lo, __m128i& hi) {
    const __m128i a = LoadRow<Size>(p), b = LoadRow<Size>(p + 1);
    lo = _mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
    hi = Size == 16 ? _mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero)) : zero;
  };
  __m128i topLo, topHi;
  sums(src, topLo, topHi);
  for (int r = 0; r < Size; ++r, dst += dstStride, src += srcStride) {
    __m128i botLo, botHi;
    sums(src + srcStride, botLo, botHi);
    const __m128i lo = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(topLo, botLo), bias), 2);
    const __m128i hi = Size == 16 ? _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(topHi, botHi), bias), 2) : zero;
    StoreRow<Size>(dst, _mm_packus_epi16(lo, hi));
    topLo = botLo;
    topHi = botHi;
  }
}

// Predicts a Size x Size block at full-sample position (px, py) with half-sample flags (hx, hy)
// from `plane` (w x h, stride). Returns the predicted samples and their stride: the reference
// itself for a full-sample position inside the picture, else `out` (rows outPitch apart).
template <int Size>
const u8* Predict(Mpeg4DecoderState* s, const u8* plane, int stride, int w, int h, int px, int py, int hx, int hy,
                  u8* out, int* outStride, int outPitch = 16) {
  const u8* src;
  int srcStride;
  if (px >= 0 && py >= 0 && px + Size + hx <= w && py + Size + hy <= h) {
    src = plane + py * stride + px;
    srcStride = stride;
  } else {
    // Samples outside the picture repeat the nearest edge sample: columns left of the picture,
    // those inside, those right of it.
    const int left = std::clamp(-px, 0, Size + 1), right = std::clamp(px + Size + 1 - w, 0, Size + 1);
    const int inside = std::max(0, Size + 1 - left - right);
    for (int r = 0; r <= Size; ++r) {
      const u8* row = plane + std::clamp(py + r, 0, h - 1) * stride;
      u8* e = s->edge + r * 24;
      if (inside == 0) {
        std::memset(e, row[px < 0 ? 0 : w - 1], Size + 1);
        continue;
      }
      std::memset(e, row[0], left);
      std::memcpy(e + left, row + px + left, inside);
      std::memset(e + left + inside, row[w - 1], right);
    }
    src = s->edge;
    srcStride = 24;
  }
  if (!hx && !hy) {
    if (src != s->edge) {
      *outStride = stride;
      return src;
    }
    for (int r = 0; r < Size; ++r) std::memcpy(out + outPitch * r, src + srcStride * r, Size);
    *outStride = outPitch;
    return out;
  }
  *outStride = outPitch;
  if (s->vopRoundingType) Halfpel<Size, true>(out, src, outPitch, srcStride, hx, hy);
  else Halfpel<Size, false>(out, src, outPitch, srcStride, hx, hy);
  return out;
}

// A block without coefficients is its prediction: interpolated straight into the picture, or
// copied there from the reference at a full-sample position.
template <int Size>
void PredictInto(Mpeg4DecoderState* s, const u8* plane, int stride, int w, int h, int px, int py, int hx, int hy,
                 u8* dst, int dstStride) {
  int st;
  const u8* p = Predict<Size>(s, plane, stride, w, h, px, py, hx, hy, dst, &st, dstStride);
  if (p == dst) return;
  if constexpr (Size == 16) CopyBlock16(dst, p, dstStride, st);
  else CopyBlock8(dst, p, dstStride, st);
}

void DecodeInterMacroblock(Mpeg4DecoderState* s, int x, int y, Mpeg4MacroblockRecord* mb) {
  Mpeg4BitReader& r = s->reader;
  const Mpeg4Picture& ref = s->reference;
  // The reference is the decoded picture in whole macroblocks (those past the layer's own size
  // included), its edges repeated beyond them, as the standard's decoders predict.
  const int w = s->mbWidth * 16, h = s->mbHeight * 16;
  const int ys = s->current.strides[0], cs = s->current.strides[1];

  // The reference rows the luma prediction reads start loading while the coefficients are read.
  if (mb->cbp != 0 && mb->mode != 2) {
    const int px = std::clamp(16 * x + (mb->mv[0][0] >> 1), 0, w - 16);
    const int py = std::max(0, std::min(16 * y + (mb->mv[0][1] >> 1), h - 17));
    const u8* row = ref.planes[0] + static_cast<std::ptrdiff_t>(py) * ref.strides[0] + px;
    for (int k = 0; k <= 16; ++k, row += ref.strides[0]) {
      _mm_prefetch(reinterpret_cast<const char*>(row), _MM_HINT_T0);
      _mm_prefetch(reinterpret_cast<const char*>(row + 16), _MM_HINT_T0);
    }
  }

  // Coefficients first (the bit stream order), then prediction and reconstruction. A block whose
  // only coefficient is its DC adds one value to its prediction.
  int end[6];
  for (int i = 0; i < 6; ++i) {
    if (!((mb->cbp >> (5 - i)) & 1)) continue;
    std::int16_t* block = s->blocks + 64 * i;
    ClearBlock(block);
    end[i] = 64;
    if (!ReadCoefficients<true>(r, *s->vlc, 1, block, 0, kMpeg4Scan[0], mb->quant, &end[i])) s->damaged = 1;
  }

  alignas(16) u8 pred[16 * 16];
  const u8* lumaPred[4] = {};
  int lumaStride[4] = {};
  u8* curY = s->rowInto[0] + 16 * x;
  // Luma of one vector and no coefficients (the common case in a still scene) goes straight into
  // the picture, without a pass through `pred`.
  const bool lumaDirect = mb->mode != 2 && (mb->cbp & 0x3C) == 0;
  if (lumaDirect) {
    const int mx = mb->mv[0][0], my = mb->mv[0][1];
    PredictInto<16>(s, ref.planes[0], ref.strides[0], w, h, 16 * x + (mx >> 1), 16 * y + (my >> 1), mx & 1, my & 1,
                    curY, ys);
  } else if (mb->mode != 2) {
    const int mx = mb->mv[0][0], my = mb->mv[0][1];
    int stride;
    const u8* p = Predict<16>(s, ref.planes[0], ref.strides[0], w, h, 16 * x + (mx >> 1), 16 * y + (my >> 1), mx & 1,
                              my & 1, pred, &stride);
    for (int b = 0; b < 4; ++b) {
      lumaPred[b] = p + (b >> 1) * 8 * stride + (b & 1) * 8;
      lumaStride[b] = stride;
    }
  } else {
    for (int b = 0; b < 4; ++b) {
      const int mx = mb->mv[b][0], my = mb->mv[b][1];
      const int bx = 16 * x + (b & 1) * 8, by = 16 * y + (b >> 1) * 8;
      u8* out = pred + (b >> 1) * 8 * 16 + (b & 1) * 8;
      lumaPred[b] = Predict<8>(s, ref.planes[0], ref.strides[0], w, h, bx + (mx >> 1), by + (my >> 1), mx & 1, my & 1,
                               out, &lumaStride[b]);
    }
  }
  int cx, cy;
  ChromaVector(*mb, &cx, &cy);
  u8* dst[6] = {curY, curY + 8, curY + 8 * ys, curY + 8 * ys + 8, s->rowInto[1] + 8 * x, s->rowInto[2] + 8 * x};
  alignas(16) u8 chromaPred[2][16 * 8];
  const u8* cPred[2] = {};
  int cStride[2] = {};
  for (int c = 0; c < 2; ++c) {
    if (!((mb->cbp >> (1 - c)) & 1)) {
      PredictInto<8>(s, ref.planes[1 + c], ref.strides[1], w / 2, h / 2, 8 * x + (cx >> 1), 8 * y + (cy >> 1), cx & 1,
                     cy & 1, dst[4 + c], cs);
      continue;
    }
    cPred[c] = Predict<8>(s, ref.planes[1 + c], ref.strides[1], w / 2, h / 2, 8 * x + (cx >> 1), 8 * y + (cy >> 1),
                          cx & 1, cy & 1, chromaPred[c], &cStride[c]);
  }

  for (int i = lumaDirect ? 4 : 0; i < 6; ++i) {
    const u8* p = i < 4 ? lumaPred[i] : cPred[i - 4];
    const int ps = i < 4 ? lumaStride[i] : cStride[i - 4];
    const int ds = i < 4 ? ys : cs;
    if (!((mb->cbp >> (5 - i)) & 1)) {
      if (i >= 4) continue;  // predicted into the picture above
      CopyBlock8(dst[i], p, ds, ps);
    } else if (end[i] == 1) {
      AddConstantBlock8(dst[i], p, Mpeg4IdctDcOnly(s->blocks[64 * i]), ds, ps);
    } else {
      std::int16_t* out = s->blocks + 64 * i;
      s->idct(out);
      AddResidualBlock8(dst[i], p, out, ds, ps);
    }
  }
}

// A macroblock that repeats the reference. In place, the picture is the reference. One that
// already does since the VOP before (a still part of the scene) is left as it is: the picture it
// is written into is the one before the reference, and held the same samples.
void CopyMacroblock(Mpeg4DecoderState* s, int x, int y) {
  if (s->inPlace) return;
  std::uint8_t& same = s->sameAsReference[y * s->mbWidth + x];
  if (same) return;
  same = 1;
  const int ys = s->current.strides[0], cs = s->current.strides[1];
  const std::ptrdiff_t yo = 16 * y * ys + 16 * x, co = 8 * y * cs + 8 * x;
  CopyBlock16(s->current.planes[0] + yo, s->reference.planes[0] + yo, ys, ys);
  CopyBlock8(s->current.planes[1] + co, s->reference.planes[1] + co, cs, cs);
  CopyBlock8(s->current.planes[2] + co, s->reference.planes[2] + co, cs, cs);
}

// Macroblocks whose data is lost: the reference where there is one, grey otherwise.
void ConcealRange(Mpeg4DecoderState* s, int from, int to) {
  s->damaged = 1;
  for (int i = from; i < to; ++i) {
    const int x = i % s->mbWidth, y = i / s->mbWidth;
    s->macroblocks[i] = Mpeg4MacroblockRecord{};
    s->macroblocks[i].mode = -1;
    if (s->haveReference) {
      CopyMacroblock(s, x, y);
    } else {
      // Only an I-VOP has no reference: written in place, straight into its picture.
      s->sameAsReference[i] = 0;
      const Mpeg4Picture& p = DecodedPicture(s);
      const int ys = p.strides[0], cs = p.strides[1];
      for (int r = 0; r < 16; ++r) std::memset(p.planes[0] + (16 * y + r) * ys + 16 * x, 128, 16);
      for (int r = 0; r < 8; ++r) {
        std::memset(p.planes[1] + (8 * y + r) * cs + 8 * x, 128, 8);
        std::memset(p.planes[2] + (8 * y + r) * cs + 8 * x, 128, 8);
      }
    }
  }
}

void ConcealFrom(Mpeg4DecoderState* s, int index) { ConcealRange(s, index, s->mbWidth * s->mbHeight); }

// A resync marker (after the stuffing to the next byte boundary) at the reader's position.
bool AtResyncMarker(const Mpeg4BitReader& r, int markerBits) {
  const int stuffing = 8 - static_cast<int>(r.Position() & 7);
  if (r.BitsLeft() < stuffing + markerBits) return false;
  const std::uint32_t v = r.Show(stuffing + markerBits);
  return (v >> markerBits) == (1u << (stuffing - 1)) - 1 && (v & ((1u << markerBits) - 1)) == 1;
}

// Reads a video packet header at macroblock `index` (the reader at its stuffing): the packet's
// quantiser and first macroblock, after concealing macroblocks the stream skipped. False when the
// header cannot be used; the caller conceals the rest of the VOP.
bool ReadVideoPacket(Mpeg4DecoderState* s, int index, int markerBits, int* quant, int* next) {
  Mpeg4BitReader& r = s->reader;
  r.Skip(8 - static_cast<int>(r.Position() & 7));
  r.Skip(markerBits);
  const int total = s->mbWidth * s->mbHeight;
  const int number = static_cast<int>(r.GetBits(std::max(1, Log2Bin(static_cast<std::uint32_t>(total - 1)))));
  const int q = static_cast<int>(r.GetBits(s->quantPrecision ? s->quantPrecision : 5));
  if (r.GetBit()) {  // header_extension_code: the VOP header's values again
    while (r.GetBit() && r.BitsLeft() > 0) {
    }
    r.Skip(1);
    r.Skip(std::max(1, s->timeIncrementBits));
    r.Skip(1);
    const int type = static_cast<int>(r.GetBits(2));
    r.Skip(3);  // intra_dc_vlc_thr
    if (type != 0) r.Skip(3);
    if (type != s->vopCodingType) return false;
  }
  if (number < index || number >= total || q < 1 || r.BitsLeft() <= 0) return false;
  ConcealRange(s, index, number);
  s->damaged = number != index;
  s->packetStart = number;
  *quant = q;
  *next = number;
  return true;
}

int ApplyDquant(Mpeg4BitReader& r, int quant) {
  static constexpr int kDquant[4] = {-1, -2, 1, 2};
  return std::clamp(quant + kDquant[r.GetBits(2)], 1, 31);
}

int Finish(Mpeg4DecoderState* s) {
  s->reader.ByteAlign();
  return static_cast<int>(std::clamp<std::int64_t>(s->reader.Position() / 8, 0, s->reader.length));
}

}  // namespace

namespace {

// The median predictor, inlined into the macroblock loop.
__attribute__((always_inline)) inline void PredictVector(const Mpeg4DecoderState* s, int x, int y, int block, int* px,
                                                        int* py) {
  // Candidates (macroblock dx, dy, block) left, above, above-right per luma block.
  static constexpr Neighbour kCandidates[4][3] = {
      {{-1, 0, 1}, {0, -1, 2}, {1, -1, 2}},
      {{0, 0, 0}, {0, -1, 3}, {1, -1, 2}},
      {{-1, 0, 3}, {0, 0, 0}, {0, 0, 1}},
      {{0, 0, 2}, {0, 0, 0}, {0, 0, 1}},
  };
  int vx[3], vy[3];
  bool available[3];
  int count = 0;
  for (int k = 0; k < 3; ++k) {
    const Neighbour& n = kCandidates[block][k];
    const int nx = x + n.dx, ny = y + n.dy;
    available[k] = nx >= 0 && ny >= 0 && nx < s->mbWidth && ny * s->mbWidth + nx >= s->packetStart;
    vx[k] = vy[k] = 0;
    if (available[k]) {
      const Mpeg4MacroblockRecord& mb = s->macroblocks[ny * s->mbWidth + nx];
      vx[k] = mb.mv[n.block][0];
      vy[k] = mb.mv[n.block][1];
      ++count;
    }
  }
  if (count == 1) {
    for (int k = 0; k < 3; ++k)
      if (available[k]) {
        *px = vx[k];
        *py = vy[k];
      }
    return;
  }
  const auto median = [](int a, int b, int c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); };
  *px = median(vx[0], vx[1], vx[2]);
  *py = median(vy[0], vy[1], vy[2]);
}

}  // namespace

void PredictMotionVector(const Mpeg4DecoderState* s, int x, int y, int block, int* px, int* py) {
  PredictVector(s, x, y, block, px, py);
}

int DecodeIntraVop(Mpeg4DecoderState* s) {
  Mpeg4BitReader& r = s->reader;
  const Mpeg4VlcTables& t = *s->vlc;
  s->damaged = 0;
  const int total = s->mbWidth * s->mbHeight;
  int quant = s->vopQuant;
  s->packetStart = 0;
  for (int i = 0; i < total; ++i) {
    if (i > 0 && !s->resyncMarkerDisable && AtResyncMarker(r, 17)) {
      const bool damagedBefore = s->damaged;
      if (!ReadVideoPacket(s, i, 17, &quant, &i)) {
        ConcealFrom(s, i);
        return Finish(s);
      }
      s->damaged |= damagedBefore;
    }
    const int x = i % s->mbWidth, y = i / s->mbWidth;
    ConvertRowsAbove(s, y);
    Mpeg4MacroblockRecord* mb = &s->macroblocks[i];
    int mcbpc;
    do {
      mcbpc = ReadMcbpc(r, t.mcbpcIntra, t.mcbpcIntraLength);
    } while (mcbpc == 0x7F && r.BitsLeft() > 0);
    if (mcbpc < 0 || mcbpc == 0x7F || r.BitsLeft() <= 0) {
      ConcealFrom(s, i);
      return Finish(s);
    }
    const bool acPred = r.GetBit();
    const int cbpy = ReadCbpy(r, t, true);
    if (cbpy < 0) {
      ConcealFrom(s, i);
      return Finish(s);
    }
    std::memset(mb->mv, 0, sizeof mb->mv);
    mb->mode = mcbpc & 7;
    mb->cbp = (mcbpc >> 4) | (cbpy << 2);
    if (mb->mode == 4) quant = ApplyDquant(r, quant);
    mb->quant = quant;
    s->sameAsReference[i] = 0;
    DecodeIntraMacroblock(s, x, y, mb, acPred);
  }
  return Finish(s);
}

int DecodePredictedVop(Mpeg4DecoderState* s) {
  Mpeg4BitReader& r = s->reader;
  const Mpeg4VlcTables& t = *s->vlc;
  s->damaged = 0;
  const int fcode = std::max(1, s->fcodeForward);
  const int total = s->mbWidth * s->mbHeight;
  int quant = s->vopQuant;
  s->packetStart = 0;
  for (int i = 0; i < total; ++i) {
    if (i > 0 && !s->resyncMarkerDisable && AtResyncMarker(r, 16 + fcode)) {
      const bool damagedBefore = s->damaged;
      if (!ReadVideoPacket(s, i, 16 + fcode, &quant, &i)) {
        ConcealFrom(s, i);
        return Finish(s);
      }
      s->damaged |= damagedBefore;
    }
    const int x = i % s->mbWidth, y = i / s->mbWidth;
    ConvertRowsAbove(s, y);
    Mpeg4MacroblockRecord* mb = &s->macroblocks[i];
    int mcbpc = 0x7F;
    bool notCoded = false;
    while (mcbpc == 0x7F && r.BitsLeft() > 0) {
      notCoded = r.GetBit();
      if (notCoded) break;
      mcbpc = ReadMcbpc(r, t.mcbpcInter, t.mcbpcInterLength);
    }
    if (r.BitsLeft() < 0 || (!notCoded && (mcbpc < 0 || mcbpc == 0x7F))) {
      ConcealFrom(s, i);
      return Finish(s);
    }
    // Only intra macroblocks' predictor values are ever read, and they write them first.
    mb->mode = 0;
    mb->cbp = 0;
    mb->quant = quant;
    std::memset(mb->mv, 0, sizeof mb->mv);
    if (notCoded) {
      mb->mode = -1;
      CopyMacroblock(s, x, y);
      continue;
    }
    mb->mode = mcbpc & 7;
    const bool intra = mb->mode == 3 || mb->mode == 4;
    const bool acPred = intra && r.GetBit();
    const int cbpy = ReadCbpy(r, t, intra);
    if (cbpy < 0 || mb->mode > 4) {
      ConcealFrom(s, i);
      return Finish(s);
    }
    mb->cbp = (mcbpc >> 4) | (cbpy << 2);
    if (mb->mode == 1 || mb->mode == 4) quant = ApplyDquant(r, quant);
    mb->quant = quant;
    s->sameAsReference[i] = 0;
    if (intra) {
      DecodeIntraMacroblock(s, x, y, mb, acPred);
      continue;
    }
    const int vectors = mb->mode == 2 ? 4 : 1;
    for (int b = 0; b < vectors; ++b) {
      int px = 0, py = 0;
      PredictVector(s, x, y, b, &px, &py);
      const int mx = DecodeMotionComponent(r, t, px, fcode);
      const int my = mx == kInvalid ? kInvalid : DecodeMotionComponent(r, t, py, fcode);
      if (my == kInvalid) {
        ConcealFrom(s, i);
        return Finish(s);
      }
      mb->mv[b][0] = mx;
      mb->mv[b][1] = my;
      if (vectors == 1)
        for (int k = 1; k < 4; ++k) {
          mb->mv[k][0] = mx;
          mb->mv[k][1] = my;
        }
    }
    DecodeInterMacroblock(s, x, y, mb);
  }
  return Finish(s);
}

}  // namespace dvr
