// The codec library's MPEG-4 Part 2 decoder (codec id 2): its private state, the stream-header
// parser and the decode entry points of its codec record.
//
// The decoder reads rectangular, progressive, Simple-profile I/P streams: the recorders' own
// streams and those of common encoders (rounding type alternating on P-VOPs, motion vector
// ranges above fcode 1, quantiser changes per macroblock, any pixel aspect, sizes that are not
// whole macroblocks). Stream tools it does not decode (quarter-pel motion, MPEG quantisation
// matrices, data partitioning, sprites, interlace, shapes, scalability) are refused with a code of
// their own, never decoded wrongly, and nothing after a refused header is decoded with the layer
// before it. Video packets (resync markers inside a VOP) are decoded: prediction does not cross
// their borders.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "decoding/dsp/dsp_table.h"
#include "decoding/mp4codec/codec_types.h"
#include "decoding/mp4codec/mpeg4_bit_reader.h"
#include "decoding/mp4codec/mpeg4_picture.h"
#include "decoding/mp4codec/mpeg4_tables.h"

namespace dvr {

// Codes of ParseMpeg4Headers and DecodeMpeg4Frame.
enum Mpeg4HeaderCode : int {
  kMpeg4HeadersOnly = -1,        // also: refused studio profile, signal type, vbv, interlace, OBMC,
                                 // sprite brightness, quant precision; failed resize
  kMpeg4NotVideo = -2,
  kMpeg4FineGranularity = -3,
  kMpeg4NotRectangular = -5,
  kMpeg4NoTimeResolution = -6,
  kMpeg4NoFixedIncrement = -7,
  kMpeg4NoSize = -8,
  kMpeg4StaticSprite = -9,
  kMpeg4BitsPerPixel = -10,
  kMpeg4IntraMatrix = -11,
  kMpeg4InterMatrix = -12,
  kMpeg4ComplexityEstimation = -13,
  kMpeg4DataPartitioned = -14,
  kMpeg4NewPrediction = -15,
  kMpeg4ReducedResolution = -16,
  kMpeg4SpriteVop = -17,
  kMpeg4UnknownStartCode = -19,
  kMpeg4NoStartCode = -20,
  kMpeg4QuarterPel = -21,         // quarter-sample motion compensation
  kMpeg4MpegQuantisation = -23,   // quant_type 1 (MPEG matrices)
  kMpeg4PictureTooLarge = -24,    // a layer larger than the caller's picture
  kMpeg4NoPictureSize = -25,      // a VOP before an accepted layer, after a refused one, or after a
                                 // failed resize
  kMpeg4NoReference = -26,        // a P-VOP or not-coded VOP before any decoded picture
  kMpeg4OddSize = -27,            // a layer of odd width or height (no 4:2:0 picture to put out)
};
// ParseMpeg4Headers' result for a VOP that is not coded.
inline constexpr int kMpeg4VopNotCoded = 4;

// Rows of macroblocks a P-VOP decoded in place holds back (see Mpeg4DecoderState::inPlace): room
// for vectors that reach up to two rows (fcode 1 and 2).
inline constexpr int kMpeg4DelayRows = 3;

// The largest picture the decoder takes when the caller names none: 1920 x 1088 (8,160 macroblocks).
inline constexpr int kMpeg4MaxWidth = 1920;
inline constexpr int kMpeg4MaxHeight = 1088;

// One macroblock of the current VOP (raster order).
struct Mpeg4MacroblockRecord {
  std::int32_t mode;          // 0 inter, 1 inter+q, 2 inter 4 vectors, 3 intra, 4 intra+q, -1 not coded
  std::int32_t mv[4][2];      // per luma block, half-pel units
  std::int32_t quant;
  std::int32_t cbp;           // bit 5 - i for block i
  std::int16_t pred[6][15];   // per block: [0] reconstructed DC, [1..7] first row, [8..14] first column
  std::int32_t acDirection[6];  // 0 none, 1 from above, 2 from the left
};

// The chroma vector of an inter macroblock, in chroma half-pel units: the luma vector halved with
// the standard's rounding, or for four vectors their sum divided by eight with its rounding table.
// The encoder and the decoder predict chroma alike through this one derivation.
inline void ChromaVector(const Mpeg4MacroblockRecord& mb, int* cx, int* cy) {
  if (mb.mode != 2) {
    static constexpr int kRound4[4] = {0, 1, 0, 0};
    *cx = (mb.mv[0][0] >> 1) + kRound4[mb.mv[0][0] & 3];
    *cy = (mb.mv[0][1] >> 1) + kRound4[mb.mv[0][1] & 3];
  } else {
    static constexpr int kRound16[16] = {0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1};
    const int sx = mb.mv[0][0] + mb.mv[1][0] + mb.mv[2][0] + mb.mv[3][0];
    const int sy = mb.mv[0][1] + mb.mv[1][1] + mb.mv[2][1] + mb.mv[3][1];
    *cx = (sx >> 3) + kRound16[sx & 15];
    *cy = (sy >> 3) + kRound16[sy & 15];
  }
}

// The decoder's private state, allocated zeroed by OpenCodec (no constructor runs).
struct alignas(64) Mpeg4DecoderState {
  CodecContext* context;
  const DspFunctionTable* dsp;  // the table the decoder opened with
  const Mpeg4VlcTables* vlc;
  void (*idct)(std::int16_t* block);
  Mpeg4BitReader reader;

  std::int32_t width, height;    // from the last accepted layer header
  std::int32_t mbWidth, mbHeight;
  std::int32_t maxWidth, maxHeight;  // the caller's picture, or the library's largest
  std::int32_t picturesReady;    // 1 when the pictures and the table have the size above
  std::int32_t haveReference;    // 1 once a picture has been decoded
  std::int32_t layerAccepted;    // set by the parser when a whole layer header was accepted
  std::int32_t layerRefused;     // stream headers since the last accepted layer were refused
  std::int32_t damaged;          // the last VOP held an invalid code or ended early
  std::int32_t packetStart;      // first macroblock of the current video packet

  // The caller's packed output picture while a VOP is decoded into it row by row (null when the
  // picture is converted whole afterwards): each row of macroblocks is converted as soon as the
  // VOP's loop has left it. `rowsConverted` rows are written.
  CodecPicture* rowOutput;
  std::int32_t rowsConverted;
  // Memory the VOP's loop fetches a few cache lines per macroblock ahead of its use: the reference
  // and the current picture a row of macroblocks ahead, and a packed output picture converted whole
  // afterwards. A picture decoded as it arrives (a live stream's, one every 40 ms) finds none of
  // this in the caches, and a block's 16 rows are 16 lines the hardware does not fetch ahead.
  struct FetchStream {
    std::uintptr_t at, end;  // the next address to fetch, and the end (at == end: all fetched)
    std::uintptr_t step;     // bytes per macroblock, whole cache lines
  };
  static constexpr int kFetchStreams = 7;
  FetchStream fetches[kFetchStreams];
  std::int32_t fetchCount;

  Mpeg4Picture current, reference, adjusted;
  // Where the VOP's macroblocks go. I-VOPs, and P-VOPs whose vectors reach at most
  // kMpeg4DelayRows - 1 rows of macroblocks up (fcode 1 and 2: every recorder's stream), are
  // decoded in place: the reference becomes the new picture, so a picture touches one picture's
  // memory instead of two (a live picture, decoded every 40 ms, finds both outside the caches), and
  // a macroblock that repeats the reference costs nothing. A P-VOP's rows wait in `delay` until no
  // row still to be decoded predicts from the reference rows they replace: row y is written back
  // once row y + reach is decoded. Other P-VOPs go into `current`, then swapped with the reference.
  std::int32_t inPlace;
  std::int32_t delayCount;   // slots of `delay` the VOP uses (row y in slot y % delayCount), or 0
  std::uint8_t* delay;       // kMpeg4DelayRows slots of a row of macroblocks: luma, U, V bands
  std::int32_t rowAt;        // the row of macroblocks `rowInto` points at (-1: none yet)
  std::uint8_t* rowInto[3];  // where that row's top-left sample goes, per plane
  std::int32_t rowsFinal;    // rows of macroblocks final in the picture put out
  Mpeg4MacroblockRecord* macroblocks;
  // Per macroblock: 1 while its samples in `current` equal those in `reference`, so a
  // not-coded macroblock needs no copy. Equality does not care which picture is which, so it
  // holds across the swap after each VOP, and across a VOP decoded in place, which changes the
  // reference only where it decodes. The copy sets it, every decoded (or greyed) macroblock clears
  // it; it starts at 0 with the pictures, and only a copy from a reference can set it.
  std::uint8_t* sameAsReference;
  alignas(64) std::int16_t levels[6 * 64];   // quantised coefficients of one macroblock
  alignas(64) std::int16_t blocks[6 * 64];   // dequantised, transformed
  alignas(64) std::uint8_t prediction[16 * 16];
  alignas(64) std::uint8_t edge[24 * 24];    // reference samples around a block that leaves the picture

  // Stream headers.
  std::int32_t profileAndLevel;
  std::int32_t visualObjectVerid, visualObjectPriority;
  std::int32_t videoObjectId, layerId;
  std::int32_t objectTypeIndication;
  std::int32_t isObjectLayerIdentifier, layerVerid, layerPriority;
  std::int32_t aspectRatioInfo;
  std::int32_t lowDelay;
  std::int32_t timeIncrementResolution, timeIncrementBits;
  std::int32_t fixedVopTimeIncrement;
  std::int32_t spriteEnable, spriteWarpingPoints, spriteWarpingAccuracy;
  std::int32_t not8Bit, quantPrecision, bitsPerPixel;
  std::int32_t quantType;
  std::int32_t quarterSample;
  std::int32_t resyncMarkerDisable;
  std::int32_t vopCodingType;
  std::int32_t moduloTimeBase, vopTimeIncrement;
  std::int32_t vopRoundingType;
  std::int32_t intraDcVlcThr;
  std::int32_t vopQuant;
  std::int32_t fcodeForward, fcodeBackward;
};

// The decoder record's functions.
int InitMpeg4Decoder(CodecContext* context);
int ResizeMpeg4Decoder(CodecContext* context);
int CloseMpeg4Decoder(CodecContext* context);
int DecodeMpeg4Frame(CodecContext* context, CodecPicture* picture, int* used, const std::uint8_t* data, int size);

// Reads start codes and headers from the state's bit reader up to and including the next VOP
// header or layer header: the VOP's coding type (0 I, 1 P, 2 B), kMpeg4VopNotCoded, or a code.
int ParseMpeg4Headers(CodecContext* context);

// Macroblock decoding of the VOP whose header was just read; both return the bytes consumed.
int DecodeIntraVop(Mpeg4DecoderState* state);
int DecodePredictedVop(Mpeg4DecoderState* state);

// Converts the decoded rows above row `upTo` (even) that are not yet in the caller's packed picture.
void ConvertDecodedRows(Mpeg4DecoderState* state, int upTo);

// Chooses where the VOP about to be decoded goes (in place or into `current`) and sets its fetch
// streams (a P-VOP's reference included when `predicted`), each inside its picture's block or the
// caller's packed output picture. Returns StartOutput's answer: true when the VOP is converted row
// by row.
bool StartVop(Mpeg4DecoderState* state, CodecPicture* picture, bool adjusted, bool predicted);
// After the VOP's loop, however it ended: the rows still held back are written, and every row is
// final.
void FinishVopRows(Mpeg4DecoderState* state);
// The picture that holds the VOP's result: the reference when it was decoded in place.
inline Mpeg4Picture& DecodedPicture(Mpeg4DecoderState* s) { return s->inPlace ? s->reference : s->current; }

// Entering row y of macroblocks: the rows no longer needed as reference are written back, the
// final rows converted, and `rowInto` set to row y.
void EnterMacroblockRow(Mpeg4DecoderState* state, int y);

// Called by both VOP loops before each macroblock of row y: the rows above it are decoded (and
// those no longer predicted from are final), and this macroblock's share of each fetch stream is
// fetched (into every cache level: measured on
// live pictures, a little faster than fetching into the second level only).
inline void ConvertRowsAbove(Mpeg4DecoderState* s, int y) {
  if (y != s->rowAt) EnterMacroblockRow(s, y);
  for (int k = 0; k < s->fetchCount; ++k) {
    Mpeg4DecoderState::FetchStream& f = s->fetches[k];
    std::uintptr_t at = f.at;
    const std::uintptr_t end = at + f.step < f.end ? at + f.step : f.end;
    // From the stream's first byte to the start of each line after it: every address inside.
    for (; at < end; at = (at | 63) + 1) __builtin_prefetch(reinterpret_cast<const void*>(at), 0, 3);
    f.at = at < f.end ? at : f.end;
  }
}

// The median motion vector predictor of luma block `block` of macroblock (x, y) of the current VOP.
void PredictMotionVector(const Mpeg4DecoderState* state, int x, int y, int block, int* px, int* py);

// The decoder's codec record.
CodecRecord* Mpeg4DecoderRecord();

// Neighbour blocks of block i for AC/DC prediction: left, above-left, above as (macroblock dx, dy,
// block). The encoder predicts as the decoder does; it writes no video packets, so its packetStart
// stays 0.
struct Neighbour {
  int dx, dy, block;
};
inline constexpr Neighbour kLeft[6] = {{-1, 0, 1}, {0, 0, 0}, {-1, 0, 3}, {0, 0, 2}, {-1, 0, 4}, {-1, 0, 5}};
inline constexpr Neighbour kAboveLeft[6] = {{-1, -1, 3}, {0, -1, 2}, {-1, 0, 1}, {0, 0, 0}, {-1, -1, 4}, {-1, -1, 5}};
inline constexpr Neighbour kAbove[6] = {{0, -1, 2}, {0, -1, 3}, {0, 0, 0}, {0, 0, 1}, {0, -1, 4}, {0, -1, 5}};

// The intra macroblock holding neighbour n of macroblock (x, y), or null (outside the picture,
// before the current video packet, or not intra).
inline const Mpeg4MacroblockRecord* IntraNeighbour(const Mpeg4DecoderState* s, int x, int y, const Neighbour& n) {
  if (n.dx == 0 && n.dy == 0) return &s->macroblocks[y * s->mbWidth + x];
  const int nx = x + n.dx, ny = y + n.dy;
  if (nx < 0 || ny < 0 || nx >= s->mbWidth || ny * s->mbWidth + nx < s->packetStart) return nullptr;
  const Mpeg4MacroblockRecord* mb = &s->macroblocks[ny * s->mbWidth + nx];
  return mb->mode == 3 || mb->mode == 4 ? mb : nullptr;
}

// Where block i of intra macroblock (x, y) takes its DC (and, with AC prediction, its first row or
// column) from: the neighbour above where the DCs' gradient says so, else the one on the left. A
// missing neighbour stands in with a DC of 1024.
struct Mpeg4IntraPredictor {
  const Mpeg4MacroblockRecord* from;  // null: no intra macroblock that way
  int block;                          // the block of `from`
  int dc;                             // its stored DC, or 1024
  bool fromAbove;
};
inline Mpeg4IntraPredictor IntraPredictor(const Mpeg4DecoderState* s, int x, int y, int i) {
  const Mpeg4MacroblockRecord* left = IntraNeighbour(s, x, y, kLeft[i]);
  const Mpeg4MacroblockRecord* aboveLeft = IntraNeighbour(s, x, y, kAboveLeft[i]);
  const Mpeg4MacroblockRecord* above = IntraNeighbour(s, x, y, kAbove[i]);
  const int dcLeft = left ? left->pred[kLeft[i].block][0] : 1024;
  const int dcAboveLeft = aboveLeft ? aboveLeft->pred[kAboveLeft[i].block][0] : 1024;
  const int dcAbove = above ? above->pred[kAbove[i].block][0] : 1024;
  if (std::abs(dcLeft - dcAboveLeft) < std::abs(dcAboveLeft - dcAbove)) return {above, kAbove[i].block, dcAbove, true};
  return {left, kLeft[i].block, dcLeft, false};
}

}  // namespace dvr
