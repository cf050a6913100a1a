// Intra macroblocks of the MPEG-4 encoder: transform, quantisation, DC and AC prediction as the
// decoder predicts, the codes, and the reconstruction through the decoder's own routines.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "decoding/mp4codec/mpeg4_encoder_bits.h"
#include "decoding/mp4codec/mpeg4_encoder_internal.h"
#include "decoding/mp4codec/mpeg4_encoder_kernels.h"
#include "decoding/dsp/mpeg4_idct.h"

namespace dvr {
namespace {

using u8 = std::uint8_t;

int DivideRounded(int a, int b) { return a >= 0 ? (a + b / 2) / b : -((-a + b / 2) / b); }

const u8 kZeroRow[16] = {};

}  // namespace

void StoreBlock(u8* dst, int stride, const std::int16_t* block) { AddResidual(dst, stride, kZeroRow, 0, block); }

void EncodeIntraMacroblock(Mpeg4EncoderState* e, int x, int y, bool pVop) {
  Mpeg4DecoderState* s = &e->base;
  const DspFunctionTable& dsp = *s->dsp;
  const Mpeg4WriteTables& t = Mpeg4EncoderTables();
  Mpeg4BitWriter& w = e->writer;
  Mpeg4MacroblockRecord* mb = &s->macroblocks[y * s->mbWidth + x];
  const int q = e->quantiser;
  mb->mode = 3;
  mb->quant = q;
  std::memset(mb->mv, 0, sizeof mb->mv);

  const Mpeg4Picture& cur = s->current;
  const int ys = cur.strides[0], cs = cur.strides[1];
  u8* src[6];
  BlockOrigins(cur, x, y, src);

  alignas(16) std::int16_t levels[6][64];
  alignas(16) std::int16_t predicted[6][64];     // the levels with the first row or column predicted
  alignas(16) std::int16_t scanned[2][6][64];    // both, in the scan order each would be sent in
  std::uint64_t masks[2][6];
  int dcDiff[6], direction[6];
  int bits[2] = {0, 0};
  const Mpeg4DcScalers& scalers = kMpeg4DcScalers[q];
  for (int i = 0; i < 6; ++i) {
    alignas(16) std::int16_t c[64];
    SubtractBlock(c, src[i], i < 4 ? ys : cs, nullptr, 0);
    dsp.Fdct8x8(c);
    dsp.QuantH263Intra(levels[i], c, q);
    const Mpeg4DcScaler& scaler = i < 4 ? scalers.luma : scalers.chroma;
    // The DC (0..2040 for 8-bit samples) divided by the scaler, rounded to nearest.
    levels[i][0] = static_cast<std::int16_t>(Mpeg4DivideByDcScaler(std::clamp<int>(c[0], 0, 2047), scaler));
    const Mpeg4IntraPredictor predictor = IntraPredictor(s, x, y, i);
    const bool fromAbove = predictor.fromAbove;
    dcDiff[i] = levels[i][0] - Mpeg4DivideByDcScaler(predictor.dc, scaler);
    direction[i] = fromAbove ? 1 : 2;
    std::memcpy(predicted[i], levels[i], sizeof levels[i]);
    if (const Mpeg4MacroblockRecord* from = predictor.from) {
      const std::int16_t* p = from->pred[predictor.block];
      for (int k = 1; k < 8; ++k) {
        int v = fromAbove ? p[k] : p[7 + k];
        if (from->quant != q) v = DivideRounded(v * from->quant, q);
        const int at = fromAbove ? k : 8 * k;
        predicted[i][at] = static_cast<std::int16_t>(levels[i][at] - v);
      }
    }
    // Both ways of sending the AC levels, without the DC (scan position 0), and what each costs.
    masks[0][i] = ScanLevels(levels[i], kMpeg4Scan[0], scanned[0][i]) & ~std::uint64_t{1};
    masks[1][i] = ScanLevels(predicted[i], kMpeg4Scan[direction[i]], scanned[1][i]) & ~std::uint64_t{1};
    bits[0] += BlockBits(t, 0, scanned[0][i], masks[0][i], 1);
    bits[1] += BlockBits(t, 0, scanned[1][i], masks[1][i], 1);
    // The stored values for the neighbours: what the decoder keeps.
    std::int16_t* stored = mb->pred[i];
    stored[0] = Mpeg4StoredDc(levels[i][0], scaler.scaler);
    for (int k = 1; k < 8; ++k) {
      stored[k] = levels[i][k];
      stored[7 + k] = levels[i][8 * k];
    }
  }
  const int use = bits[1] < bits[0] ? 1 : 0;
  int cbp = 0;
  for (int i = 0; i < 6; ++i) {
    mb->acDirection[i] = use ? direction[i] : 0;
    if (masks[use][i]) cbp |= 1 << (5 - i);
  }
  mb->cbp = cbp;

  if (pVop) {
    w.PutBit(0);  // coded
    Put(w, t.mcbpcInter[3][cbp & 3]);
  } else {
    Put(w, t.mcbpcIntra[3][cbp & 3]);
  }
  w.PutBit(use);
  Put(w, t.cbpy[cbp >> 2]);
  for (int i = 0; i < 6; ++i) {
    PutDc(w, i < 4, dcDiff[i]);
    PutBlock(w, t, 0, scanned[use][i], masks[use][i], 1);
  }

  // Reconstruction, as the decoder does it.
  Mpeg4Picture& rec = e->reconstructed;
  const int rys = rec.strides[0], rcs = rec.strides[1];
  u8* dst[6];
  BlockOrigins(rec, x, y, dst);
  for (int i = 0; i < 6; ++i) {
    alignas(16) std::int16_t out[64];
    const std::int16_t dc = Mpeg4DequantisedDc(levels[i][0], (i < 4 ? scalers.luma : scalers.chroma).scaler);
    if (masks[0][i] == 0) {
      std::fill_n(out, 64, static_cast<std::int16_t>(Mpeg4IdctDcOnly(dc)));
    } else {
      dsp.DequantH263Intra(out, levels[i], q);
      out[0] = dc;
      s->idct(out);
    }
    StoreBlock(dst[i], i < 4 ? rys : rcs, out);
  }
}

}  // namespace dvr
