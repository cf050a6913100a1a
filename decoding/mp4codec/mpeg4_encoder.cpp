// The codec library's MPEG-4 encoder: stream and VOP headers, the picture loop, buffers and rate
// control. The macroblocks are coded in mpeg4_encode_intra.cpp and mpeg4_encode_inter.cpp, the
// motion search is mpeg4_motion_search.cpp, the motion detector mpeg4_motion_detect.cpp.
//
// The reconstruction runs through exactly the routines the library's decoder uses (the same
// inverse quantisation, half-sample prediction and inverse DCT), so the encoder's reference
// picture equals the decoder's output of the stream byte for byte and P-VOPs do not drift from
// what the decoder shows.
#include "decoding/mp4codec/mpeg4_encoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "decoding/mp4codec/aligned_alloc.h"
#include "decoding/mp4codec/mpeg4_encoder_bits.h"
#include "decoding/mp4codec/mpeg4_encoder_internal.h"
#include "decoding/mp4codec/mpeg4_motion_search.h"

namespace dvr {
namespace {

using u8 = std::uint8_t;

Mpeg4EncoderState* StateOf(CodecContext* context) { return static_cast<Mpeg4EncoderState*>(context->privData); }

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

// --- pictures and buffers ------------------------------------------------------------------

void FreeEncoderBuffers(Mpeg4EncoderState* e) {
  AlignedFree(e->base.macroblocks);
  e->base.macroblocks = nullptr;
  AlignedFree(e->previousMacroblocks);
  e->previousMacroblocks = nullptr;
  FreePicture(&e->base.current);
  FreePicture(&e->base.reference);
  FreePicture(&e->reconstructed);
  AlignedFree(e->searchStorage);
  e->searchStorage = nullptr;
  FreePicture(&e->previousInput);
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
  s->idct = s->dsp->Mpeg4Idct8x8;
  (void)Mpeg4EncoderTables();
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
  bool ok = s->macroblocks && e->previousMacroblocks &&
            AllocPicture(&s->current, paddedWidth, paddedHeight, 0) == 0 &&
            AllocPicture(&s->reference, paddedWidth, paddedHeight, 0) == 0 &&
            AllocPicture(&e->reconstructed, paddedWidth, paddedHeight, 0) == 0;
  const std::size_t lumaSize = static_cast<std::size_t>(ok ? s->reference.strides[0] : 0) * paddedHeight;
  e->searchStorage = ok ? static_cast<u8*>(AlignedAlloc(SearchPlanesBytes(paddedWidth, paddedHeight), 64)) : nullptr;
  ok = ok && e->searchStorage;
  ok = ok && AllocPicture(&e->previousInput, paddedWidth, paddedHeight, 0) == 0;
  // The motion detector's mask has the rows of the encoder's own luma plane.
  e->motionMask = ok ? static_cast<u8*>(AlignedAlloc(lumaSize, 64)) : nullptr;
  if (!ok || !e->motionMask) {
    FreeEncoderBuffers(e);
    return kCodecNoMemory;
  }
  std::memset(e->motionMask, 0, lumaSize);
  e->searchStride = LayOutSearchPlanes(e->searchStorage, paddedWidth, paddedHeight, e->search);
  std::memset(s->macroblocks, 0, count * sizeof(Mpeg4MacroblockRecord));
  std::memset(e->previousMacroblocks, 0, count * sizeof(Mpeg4MacroblockRecord));
  ClearPicture(&s->current);
  ClearPicture(&s->reference);
  ClearPicture(&e->reconstructed);
  ClearPicture(&e->previousInput);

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
  // The picture is converted into the spare input picture, which then becomes `current`; the one
  // it replaces stays for the motion detector (no copy of it is made).
  if (ConvertInputPicture(dsp, &e->previousInput, input, s->width, s->height, 0) < 0) return kMpeg4EncoderBadInput;
  SwapPicturePlanes(&s->current, &e->previousInput);
  // The motion detector runs for a caller that reads it (a motion record); the picture before stays
  // in previousInput either way, so a record given later is compared with the picture before it.
  if (context->motionData) DetectMotion(e, static_cast<MotionRecord*>(context->motionData));
  else e->haveMotionReference = 1;

  e->writer.Init(out, outSize);
  const bool intra = input->strides[3] == kMpeg4ForceIntra || e->frameCounter == 0 || e->frameCounter == 132 ||
                     !s->haveReference;
  const int type = intra ? 0 : 1;
  if (intra) WriteStreamHeaders(e);
  WriteVopHeader(e, type);
  const int total = s->mbWidth * s->mbHeight;
  if (intra) {
    for (int i = 0; i < total && !e->writer.overflow; ++i) EncodeIntraMacroblock(e, i % s->mbWidth, i / s->mbWidth, false);
  } else {
    BuildSearchPlanes(e->search, e->searchStride, s->reference.planes[0], s->reference.strides[0], 16 * s->mbWidth,
                      16 * s->mbHeight);
    SetDecisionWeights(e);
    for (int i = 0; i < total && !e->writer.overflow; ++i) EncodePredictedMacroblock(e, i % s->mbWidth, i / s->mbWidth);
  }
  e->writer.Stuff();
  e->writer.Flush();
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

}  // namespace dvr
