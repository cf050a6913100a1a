// A picture written as a compact stream and as the equivalent MPEG-4 VOP (the same intra DC levels,
// AC prediction flags, not-coded macroblocks and one-vector motion, quantiser 4 where MPEG-4's DC
// scaler is 8 too) decodes to the same bytes through the compact decoder and the codec library's
// MPEG-4 decoder.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "decoding/compact/testing/compact_stream_writer.h"
#include "decoding/compact_video_decoder.h"
#include "decoding/decoder_registry.h"
#include "decoding/mp4codeclib_decoder.h"
#include "decoding/mp4codec/codec_library.h"

namespace dvr {
namespace {

using namespace compactwriter;

constexpr int kWidth = 64, kHeight = 48;  // 4 x 3 macroblocks

// The MPEG-4 counterpart of a script: VOP header, then per macroblock MCBPC (intra "1" in I-VOPs,
// inter "1" or intra "00011" in P-VOPs), the same AC prediction flag, CBPY, DC sizes and vectors.
Bytes WriteVop(const Picture& p) {
  BitWriter w;
  w.Put(0x1B6, 32);
  w.Put(p.predicted ? 1 : 0, 2);
  w.Put(0, 1);  // modulo_time_base
  w.Put(1, 1);
  w.Put(1, 5);  // vop_time_increment (resolution 30)
  w.Put(1, 1);
  w.Put(1, 1);  // vop_coded
  if (p.predicted) w.Put(0, 1);  // rounding type
  w.Put(0, 3);                   // intra_dc_vlc_thr: DC sizes always
  w.Put(static_cast<std::uint32_t>(2 * (p.q + 2)), 5);
  if (p.predicted) w.Put(1, 3);  // fcode_forward
  for (const Macroblock& mb : p.macroblocks) {
    if (p.predicted) {
      w.Put(mb.mode < 0 ? 1 : 0, 1);
      if (mb.mode < 0) continue;
    }
    if (mb.mode == 2) {
      if (p.predicted) w.Put(0b00011, 5);
      else w.Put(1, 1);
      w.Put(mb.acPrediction ? 1 : 0, 1);
      PutCbpy(w, 0);
      for (int i = 0; i < 6; ++i) {
        int size = 0;
        while ((1 << size) <= std::abs(mb.blocks[i].dc)) ++size;
        PutDcSize(w, size, i < 4);
        PutDcDifferential(w, mb.blocks[i].dc, 1);
      }
    } else {
      w.Put(1, 1);     // inter, cbpc 0
      PutCbpy(w, 15);  // inter cbpy 0
      PutMotionDifference(w, mb.vectors[0].x);
      PutMotionDifference(w, mb.vectors[0].y);
    }
  }
  // Stuffing to the byte boundary.
  w.Put(0, 1);
  while (w.BitCount() % 8) w.Put(1, 1);
  return w.Finish();
}

// Video object and layer headers: simple object, rectangular, time increment resolution 30, the
// H.263 quantiser, resync markers disabled, no data partitioning.
Bytes WriteLayer() {
  BitWriter w;
  w.Put(0x1B0, 32);  // visual object sequence, simple profile level 1
  w.Put(1, 8);
  w.Put(0x1B5, 32);  // visual object: video, no signal type
  w.Put(0, 1);
  w.Put(1, 4);
  w.Put(0, 1);
  w.Put(0, 1);  // stuffing to the byte boundary (0 then 1s)
  w.Put(1, 1);
  w.Put(0x100, 32);
  w.Put(0x120, 32);
  w.Put(0, 1);   // random_accessible_vol
  w.Put(1, 8);   // simple object
  w.Put(0, 1);   // is_object_layer_identifier
  w.Put(1, 4);   // square pixels
  w.Put(1, 1);   // vol_control_parameters
  w.Put(1, 2);   // 4:2:0
  w.Put(1, 1);   // low delay
  w.Put(0, 1);   // no vbv parameters
  w.Put(0, 2);   // rectangular
  w.Put(1, 1);
  w.Put(30, 16);  // vop_time_increment_resolution
  w.Put(1, 1);
  w.Put(0, 1);   // fixed_vop_rate
  w.Put(1, 1);
  w.Put(kWidth, 13);
  w.Put(1, 1);
  w.Put(kHeight, 13);
  w.Put(1, 1);
  w.Put(0, 1);   // interlaced
  w.Put(1, 1);   // obmc_disable
  w.Put(0, 1);   // sprite_enable
  w.Put(0, 1);   // not_8_bit
  w.Put(0, 1);   // quant_type: H.263
  w.Put(1, 1);   // complexity_estimation_disable
  w.Put(1, 1);   // resync_marker_disable
  w.Put(0, 1);   // data_partitioned
  w.Put(0, 1);   // scalability
  w.Put(0, 1);
  while (w.BitCount() % 8) w.Put(1, 1);
  return w.Finish();
}

Macroblock Intra(int a, int b, int c, int d, int u, int v, bool acPrediction) {
  Macroblock mb;
  mb.acPrediction = acPrediction;
  const int dc[6] = {a, b, c, d, u, v};
  for (int i = 0; i < 6; ++i) mb.blocks[i].dc = dc[i];
  return mb;
}

TEST(CompactMpeg4Equivalence, SamePicturesThroughBothDecoders) {
  InitVideoDecoding();
  std::vector<Picture> pictures;
  Picture i;
  i.q = 0;  // quantiser 4
  // The DC levels stay within a picture's range (0..255): beyond it the MPEG-4 decoder keeps its DC
  // predictor within 0..2047, as the standard's decoders do, and the compact format does not.
  for (int n = 0; n < 12; ++n)
    i.macroblocks.push_back(Intra(9 * (n % 3) - 7, n - 6, 20 - 3 * n, (n % 2) ? 30 : -2, 5 - n, 2 * n, n % 4 == 1));
  pictures.push_back(i);
  Picture p;
  p.predicted = true;
  p.q = 0;
  Macroblock notCoded;
  notCoded.mode = -1;
  p.macroblocks.assign(12, notCoded);
  auto inter = [](int dx, int dy) {
    Macroblock mb;
    mb.mode = 0;
    mb.vectors[0] = {dx, dy};
    return mb;
  };
  p.macroblocks[5] = inter(3, -1);    // (1,1): prediction 0
  p.macroblocks[6] = inter(-5, 2);    // (2,1): median of (3,-1), 0, 0 = 0
  p.macroblocks[7] = Intra(4, -4, 8, 0, -9, 3, true);
  p.macroblocks[8] = inter(2, -4);    // (0,2): median of 0, 0, (3,-1) = 0
  pictures.push_back(p);
  Picture again = p;  // a second P picture builds on the first
  again.macroblocks[5] = inter(-1, 1);
  pictures.push_back(again);

  const int mp4 = CreateDecoder(1, kWidth, kHeight);
  bool libraryDecodes = false;
  for (const CodecRecord* record : BuiltInCodecRecords())
    libraryDecodes |= record->codecId == kMpeg4DecoderId && record->decode != nullptr;
  if (!libraryDecodes) GTEST_SKIP() << "the codec library has no MPEG-4 decoder in this build";
  ASSERT_GE(mp4, 0);
  CompactDecoder compact(kWidth, kHeight);
  ASSERT_TRUE(compact.Open());
  const Bytes vol = WriteLayer();
  std::vector<std::uint8_t> fromCompact(2 * kWidth * kHeight, 1), fromMpeg4(2 * kWidth * kHeight, 2);
  for (std::size_t n = 0; n < pictures.size(); ++n) {
    const Bytes c = WritePicture(pictures[n]);
    Bytes m = WriteVop(pictures[n]);
    if (n == 0) m.insert(m.begin(), vol.begin(), vol.end());
    ASSERT_EQ(compact.Decode(c, fromCompact.data()).status, 0);
    ASSERT_EQ(ProcessDecoderRegistry().Decode(mp4, static_cast<int>(m.size()), m.data(), fromMpeg4.data()).status, 0)
        << "picture " << n;
    EXPECT_EQ(fromCompact, fromMpeg4) << "picture " << n;
  }
  // The pictures are not trivially alike: the DC levels and the motion show.
  EXPECT_NE(fromCompact[0], fromCompact[2 * (16 * kWidth + 40)]);
  DestroyDecoder(mp4);
}

}  // namespace
}  // namespace dvr
