// P-VOP macroblocks of the MPEG-4 encoder: the motion search, the choice between not coded, one
// vector, four vectors and intra, the residual's levels, the codes, and the reconstruction
// through the decoder's own routines (so it equals the decoder's picture byte for byte).
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "decoding/mp4codec/mpeg4_encoder_bits.h"
#include "decoding/mp4codec/mpeg4_encoder_internal.h"
#include "decoding/mp4codec/mpeg4_encoder_kernels.h"
#include "decoding/dsp/mpeg4_idct.h"
#include "decoding/mp4codec/mpeg4_motion_search.h"

namespace dvr {
namespace {

using u8 = std::uint8_t;

// Predicts an 8x8 chroma block from `plane` at full-sample position (px, py) with half-sample
// flags, as the decoder does (samples outside the picture repeat the edge). Returns the samples
// and their stride: the reference itself, or `out` (stride 8).
const u8* PredictChroma(const DspFunctionTable& dsp, const u8* plane, int stride, int w, int h, int px, int py, int hx,
                        int hy, u8* out, u8* edge, int* outStride) {
  const u8* src;
  int srcStride;
  if (px >= 0 && py >= 0 && px + 8 + hx <= w && py + 8 + hy <= h) {
    src = plane + py * stride + px;
    srcStride = stride;
  } else {
    for (int r = 0; r <= 8; ++r) {
      const u8* row = plane + std::clamp(py + r, 0, h - 1) * stride;
      for (int c = 0; c <= 8; ++c) edge[r * 24 + c] = row[std::clamp(px + c, 0, w - 1)];
    }
    src = edge;
    srcStride = 24;
  }
  *outStride = 8;
  if (!hx && !hy) {
    if (src == plane + py * stride + px) {
      *outStride = stride;
      return src;
    }
    CopyBlock8(out, 8, src, srcStride);
    return out;
  }
  (hx && hy ? dsp.DecHalfpelHv8x8 : hx ? dsp.DecHalfpelH8x8 : dsp.DecHalfpelV8x8)(out, src, 8, srcStride);
  return out;
}

// A macroblock's six blocks: where its samples are, their prediction, their levels.
struct Blocks {
  const u8* src[6];
  int srcStride[6];
  const u8* pred[6];
  int predStride[6];
  alignas(16) std::int16_t levels[6][64];
  alignas(16) std::int16_t scanned[6][64];
  std::uint64_t mask[6];
  alignas(16) u8 chroma[2][64];
};

void PointAtSource(const Mpeg4Picture& cur, int x, int y, Blocks* b) {
  u8* at[6];
  BlockOrigins(cur, x, y, at);
  for (int i = 0; i < 6; ++i) {
    b->src[i] = at[i];
    b->srcStride[i] = cur.strides[i < 4 ? 0 : 1];
  }
}

// The prediction of the macroblock with the record's vectors: luma from the search planes, chroma
// interpolated from the reference.
void PointAtPrediction(Mpeg4EncoderState* e, int x, int y, const Mpeg4MacroblockRecord& mb, Blocks* b) {
  const Mpeg4DecoderState* s = &e->base;
  for (int i = 0; i < 4; ++i) {
    const int v = mb.mode == 2 ? i : 0;
    b->pred[i] = SearchPrediction(e->search, e->searchStride, 16 * x + 8 * (i & 1), 16 * y + 8 * (i >> 1),
                                  mb.mv[v][0], mb.mv[v][1]);
    b->predStride[i] = e->searchStride;
  }
  int cx, cy;
  ChromaVector(mb, &cx, &cy);
  const Mpeg4Picture& ref = s->reference;
  const int cw = s->mbWidth * 8, ch = s->mbHeight * 8;
  for (int c = 0; c < 2; ++c)
    b->pred[4 + c] = PredictChroma(*s->dsp, ref.planes[1 + c], ref.strides[1], cw, ch, 8 * x + (cx >> 1),
                                   8 * y + (cy >> 1), cx & 1, cy & 1, b->chroma[c], e->base.edge, &b->predStride[4 + c]);
}

// The residual's levels of the six blocks (in scan order with their masks); the coded block pattern.
int ResidualLevels(const Mpeg4EncoderState* e, Blocks* b) {
  const DspFunctionTable& dsp = *e->base.dsp;
  int cbp = 0;
  for (int i = 0; i < 6; ++i) {
    alignas(16) std::int16_t diff[64];
    SubtractBlock(diff, b->src[i], b->srcStride[i], b->pred[i], b->predStride[i]);
    dsp.Fdct8x8(diff);
    b->mask[i] = QuantiseInter(b->levels[i], diff, e->quantiser) ? ScanLevels(b->levels[i], kMpeg4Scan[0], b->scanned[i])
                                                                  : 0;
    if (b->mask[i]) cbp |= 1 << (5 - i);
  }
  return cbp;
}

void Reconstruct(Mpeg4EncoderState* e, int x, int y, int cbp, const Blocks& b) {
  Mpeg4DecoderState* s = &e->base;
  Mpeg4Picture& rec = e->reconstructed;
  u8* dst[6];
  BlockOrigins(rec, x, y, dst);
  for (int i = 0; i < 6; ++i) {
    const int ds = rec.strides[i < 4 ? 0 : 1];
    if (!((cbp >> (5 - i)) & 1)) {
      CopyBlock8(dst[i], ds, b.pred[i], b.predStride[i]);
      continue;
    }
    alignas(16) std::int16_t out[64];
    DequantiseInter(out, b.levels[i], e->quantiser);
    // A block whose only level is its first: the one value the transform gives everywhere.
    if (b.mask[i] == 1) std::fill_n(out, 64, static_cast<std::int16_t>(Mpeg4IdctDcOnly(out[0])));
    else s->idct(out);
    AddResidual(dst[i], ds, b.pred[i], b.predStride[i], out);
  }
}

void EncodeNotCoded(Mpeg4EncoderState* e, int x, int y, Mpeg4MacroblockRecord* mb) {
  mb->mode = -1;
  std::memset(mb->mv, 0, sizeof mb->mv);
  e->writer.PutBit(1);
  const Mpeg4Picture& ref = e->base.reference;
  Mpeg4Picture& rec = e->reconstructed;
  for (int p = 0; p < 3; ++p) {
    const int size = p ? 8 : 16, stride = rec.strides[p];
    const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(size * y) * stride + size * x;
    for (int r = 0; r < size; ++r)
      std::memcpy(rec.planes[p] + at + r * stride, ref.planes[p] + at + r * ref.strides[p], size);
  }
}

bool Intra(const Mpeg4MacroblockRecord& mb) { return mb.mode == 3 || mb.mode == 4; }

}  // namespace

void SetDecisionWeights(Mpeg4EncoderState* e) {
  const int q = e->quantiser;
  e->lambda = q;
  e->searchEnough = 256;
  e->fourVectorSad = 1500;
  e->intraBias = q <= 10 ? 750 : 60 * q + 150;
  e->skipSad = 128 * q;
  e->blockLambda = 0;
}

void EncodePredictedMacroblock(Mpeg4EncoderState* e, int x, int y) {
  Mpeg4DecoderState* s = &e->base;
  const Mpeg4WriteTables& t = Mpeg4EncoderTables();
  Mpeg4BitWriter& w = e->writer;
  const int index = y * s->mbWidth + x;
  Mpeg4MacroblockRecord* mb = &s->macroblocks[index];
  const int q = e->quantiser;
  const Mpeg4Picture& cur = s->current;
  const int ys = cur.strides[0];
  const u8* curY = cur.planes[0] + 16 * y * ys + 16 * x;

  // This macroblock's vectors are read as zero by the predictor until they are set.
  mb->mode = 0;
  mb->quant = q;
  std::memset(mb->mv, 0, sizeof mb->mv);
  MotionSearch m{e->search, e->searchStride, &t, curY, ys, 16 * x, 16 * y, 0, 0, e->lambda};
  PredictMotionVector(s, x, y, 0, &m.px, &m.py);
  const MotionCandidate best = SearchMacroblock(e, m, x, y);
  int bestCost = best.cost;

  // Four vectors, each block searched near the macroblock's vector.
  bool fourVectors = false;
  int vectors4[4][2] = {};
  if (best.sad > e->fourVectorSad) {
    int sum = 0;
    for (int b = 0; b < 4; ++b) {
      MotionSearch m8 = m;
      m8.bx = 16 * x + 8 * (b & 1);
      m8.by = 16 * y + 8 * (b >> 1);
      m8.cur = cur.planes[0] + m8.by * ys + m8.bx;
      PredictMotionVector(s, x, y, b, &m8.px, &m8.py);
      const MotionCandidate b8 = SearchBlock(m8, best);
      vectors4[b][0] = mb->mv[b][0] = b8.x;  // the next block's predictor reads it
      vectors4[b][1] = mb->mv[b][1] = b8.y;
      sum += b8.cost;
    }
    std::memset(mb->mv, 0, sizeof mb->mv);
    if (sum + 2 * q <= bestCost) {
      fourVectors = true;
      bestCost = sum;
    }
  }

  int bias = e->intraBias;
  if (y > 0 && Intra(s->macroblocks[index - s->mbWidth])) bias -= 80;
  if (x > 0 && Intra(s->macroblocks[index - 1])) bias -= 80;
  if (bias < best.sad && static_cast<int>(s->dsp->Dev16x16(curY, ys)) + bias < bestCost) {
    EncodeIntraMacroblock(e, x, y, true);
    return;
  }

  Blocks blocks;
  PointAtSource(cur, x, y, &blocks);
  const bool zeroVector = !fourVectors && best.x == 0 && best.y == 0;
  // Not coded: the reference at the same place leaves nothing to code.
  if (!zeroVector) {
    const int zeroSad = static_cast<int>(
        Sad16(curY, ys, SearchPrediction(e->search, e->searchStride, 16 * x, 16 * y, 0, 0), e->searchStride));
    if (zeroSad <= e->skipSad) {
      PointAtPrediction(e, x, y, *mb, &blocks);  // zero vectors
      if (ResidualLevels(e, &blocks) == 0) {
        EncodeNotCoded(e, x, y, mb);
        return;
      }
    }
  }

  mb->mode = fourVectors ? 2 : 0;
  for (int b = 0; b < 4; ++b) {
    mb->mv[b][0] = fourVectors ? vectors4[b][0] : best.x;
    mb->mv[b][1] = fourVectors ? vectors4[b][1] : best.y;
  }
  PointAtPrediction(e, x, y, *mb, &blocks);
  const int cbp = ResidualLevels(e, &blocks);
  if (zeroVector && cbp == 0) {
    EncodeNotCoded(e, x, y, mb);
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
  for (int i = 0; i < 6; ++i) PutBlock(w, t, 1, blocks.scanned[i], blocks.mask[i], 0);
  Reconstruct(e, x, y, cbp, blocks);
}

}  // namespace dvr
