// The decoder record: open, re-size, close, the stream-header parser and the frame entry point.
#include "decoding/mp4codec/mpeg4_decoder.h"

#include <algorithm>
#include <cstring>

#include "decoding/mp4codec/aligned_alloc.h"

namespace dvr {
namespace {

Mpeg4DecoderState* StateOf(CodecContext* context) { return static_cast<Mpeg4DecoderState*>(context->privData); }

constexpr std::int32_t kAspectExtendedPar = 15;

// Stream headers that were refused: the layer in force no longer describes the stream, and the
// pictures after them belong to what was refused. No VOP is decoded until a layer is accepted,
// and no P-VOP until an I-VOP follows it.
int RefuseLayer(Mpeg4DecoderState* s, int code) {
  s->layerRefused = 1;
  s->haveReference = 0;
  return code;
}

void FreeBuffers(Mpeg4DecoderState* s) {
  AlignedFree(s->macroblocks);
  s->macroblocks = nullptr;
  AlignedFree(s->sameAsReference);
  s->sameAsReference = nullptr;
  AlignedFree(s->delay);
  s->delay = nullptr;
  FreePicture(&s->current);
  FreePicture(&s->reference);
  FreePicture(&s->adjusted);
  s->picturesReady = 0;
  s->haveReference = 0;
}

// A slot of the rows held back: a row of macroblocks of each plane, at the pictures' strides.
std::size_t DelaySlotBytes(const Mpeg4DecoderState* s) {
  return 16 * static_cast<std::size_t>(s->current.strides[0]) + 16 * static_cast<std::size_t>(s->current.strides[1]);
}

// The planes' row `y` of macroblocks in slot `y % delayCount`.
void DelayRow(const Mpeg4DecoderState* s, int y, std::uint8_t* planes[3]) {
  std::uint8_t* slot = s->delay + static_cast<std::size_t>(y % s->delayCount) * DelaySlotBytes(s);
  planes[0] = slot;
  planes[1] = slot + 16 * static_cast<std::size_t>(s->current.strides[0]);
  planes[2] = planes[1] + 8 * static_cast<std::size_t>(s->current.strides[1]);
}

// Writes the held-back rows above `upTo` into the reference: only their decoded macroblocks, as
// the others (not coded, or lost) repeat the reference where they are.
void WriteBackRows(Mpeg4DecoderState* s, int upTo) {
  upTo = std::min(upTo, s->mbHeight);
  Mpeg4Picture& ref = s->reference;
  for (int y = s->rowsFinal; y < upTo; ++y) {
    std::uint8_t* from[3];
    DelayRow(s, y, from);
    const Mpeg4MacroblockRecord* row = s->macroblocks + static_cast<std::ptrdiff_t>(y) * s->mbWidth;
    for (int x = 0; x < s->mbWidth;) {
      if (row[x].mode < 0) {
        ++x;
        continue;
      }
      // A run of decoded macroblocks, copied a picture row at a time.
      const int first = x;
      while (x < s->mbWidth && row[x].mode >= 0) ++x;
      for (int p = 0; p < 3; ++p) {
        const int size = p == 0 ? 16 : 8;
        const std::ptrdiff_t stride = ref.strides[p];
        const std::uint8_t* src = from[p] + size * first;
        std::uint8_t* dst = ref.planes[p] + size * (y * stride + first);
        const std::size_t bytes = static_cast<std::size_t>(size) * (x - first);
        for (int r = 0; r < size; ++r) std::memcpy(dst + r * stride, src + r * stride, bytes);
      }
    }
  }
  s->rowsFinal = std::max(s->rowsFinal, upTo);
}

// The pictures cover the macroblocks of the layer: its size rounded up to whole macroblocks. The
// samples past the layer's own size are decoded and predicted from, but never put out.
int AllocBuffers(Mpeg4DecoderState* s) {
  s->mbWidth = (s->width + 15) / 16;
  s->mbHeight = (s->height + 15) / 16;
  const int w = s->mbWidth * 16, h = s->mbHeight * 16;
  if (w <= 0 || h <= 0) return 0;
  const std::size_t count = static_cast<std::size_t>(s->mbWidth) * s->mbHeight;
  s->macroblocks = static_cast<Mpeg4MacroblockRecord*>(AlignedAlloc(count * sizeof(Mpeg4MacroblockRecord), 64));
  if (!s->macroblocks) return -1;
  std::memset(s->macroblocks, 0, count * sizeof(Mpeg4MacroblockRecord));
  s->sameAsReference = static_cast<std::uint8_t*>(AlignedAlloc(count, 64));
  if (!s->sameAsReference) return -1;
  std::memset(s->sameAsReference, 0, count);
  if (AllocPicture(&s->current, w, h, 0) < 0 || AllocPicture(&s->reference, w, h, 0) < 0 ||
      AllocPicture(&s->adjusted, w, h, 0) < 0)
    return -1;
  s->delay = static_cast<std::uint8_t*>(AlignedAlloc(kMpeg4DelayRows * DelaySlotBytes(s), 64));
  if (!s->delay) return -1;
  s->picturesReady = 1;
  return 0;
}

struct LayerHeader {
  std::int32_t layerId, objectTypeIndication, isObjectLayerIdentifier, layerVerid, layerPriority;
  std::int32_t aspectRatioInfo, lowDelay, timeIncrementResolution, timeIncrementBits, fixedVopTimeIncrement;
  std::int32_t width, height, spriteEnable, spriteWarpingPoints, spriteWarpingAccuracy;
  std::int32_t not8Bit, quantPrecision, bitsPerPixel, quantType, quarterSample, resyncMarkerDisable;
};

// The video object layer after its start code. Values are committed to the state only when the
// whole header is accepted.
int ParseLayer(Mpeg4DecoderState* s, std::uint32_t startCode) {
  Mpeg4BitReader& r = s->reader;
  LayerHeader h{};
  h.layerId = static_cast<std::int32_t>(startCode & 0xF);
  r.Skip(32);
  r.Skip(1);  // random_accessible_vol
  h.objectTypeIndication = static_cast<std::int32_t>(r.GetBits(8));
  if (h.objectTypeIndication == 18) return kMpeg4FineGranularity;
  h.isObjectLayerIdentifier = static_cast<std::int32_t>(r.GetBit());
  if (h.isObjectLayerIdentifier) {
    h.layerVerid = static_cast<std::int32_t>(r.GetBits(4));
    h.layerPriority = static_cast<std::int32_t>(r.GetBits(3));
  } else {
    h.layerVerid = s->visualObjectVerid;
  }
  // The pixel aspect is the display's business: every value is taken, an extended one with its
  // width and height skipped.
  h.aspectRatioInfo = static_cast<std::int32_t>(r.GetBits(4));
  if (h.aspectRatioInfo == kAspectExtendedPar) r.Skip(8 + 8);
  if (r.GetBit()) {  // vol_control_parameters
    r.Skip(2);       // chroma_format
    h.lowDelay = static_cast<std::int32_t>(r.GetBit());
    if (r.GetBit()) return kMpeg4HeadersOnly;  // vbv_parameters
  }
  if (r.GetBits(2) != 0) return kMpeg4NotRectangular;
  r.Skip(1);
  h.timeIncrementResolution = static_cast<std::int32_t>(r.GetBits(16));
  if (h.timeIncrementResolution == 0) return kMpeg4NoTimeResolution;
  h.timeIncrementBits = std::max(1, Log2Bin(static_cast<std::uint32_t>(h.timeIncrementResolution - 1)));
  r.Skip(1);
  if (r.GetBit()) {  // fixed_vop_rate
    h.fixedVopTimeIncrement = static_cast<std::int32_t>(r.GetBits(h.timeIncrementBits));
    if (h.fixedVopTimeIncrement == 0) return kMpeg4NoFixedIncrement;
  }
  r.Skip(1);
  h.width = static_cast<std::int32_t>(r.GetBits(13));
  r.Skip(1);
  h.height = static_cast<std::int32_t>(r.GetBits(13));
  r.Skip(1);
  if (h.width == 0 || h.height == 0) return kMpeg4NoSize;
  if (h.width > s->maxWidth || h.height > s->maxHeight) return kMpeg4PictureTooLarge;
  if ((h.width | h.height) & 1) return kMpeg4OddSize;
  if (r.GetBit()) return kMpeg4HeadersOnly;   // interlaced
  if (!r.GetBit()) return kMpeg4HeadersOnly;  // obmc_disable 0
  h.spriteEnable = static_cast<std::int32_t>(r.GetBits(h.layerVerid == 1 ? 1 : 2));
  if (h.spriteEnable == 1 || h.spriteEnable == 3) return kMpeg4StaticSprite;
  if (h.spriteEnable == 2) {
    h.spriteWarpingPoints = static_cast<std::int32_t>(r.GetBits(6));
    h.spriteWarpingAccuracy = static_cast<std::int32_t>(r.GetBits(2));
    if (r.GetBit()) return kMpeg4HeadersOnly;  // sprite_brightness_change
  }
  h.not8Bit = static_cast<std::int32_t>(r.GetBit());
  if (h.not8Bit) {
    h.quantPrecision = static_cast<std::int32_t>(r.GetBits(4));
    if (h.quantPrecision < 3 || h.quantPrecision > 9) return kMpeg4HeadersOnly;
    h.bitsPerPixel = static_cast<std::int32_t>(r.GetBits(4));
    if (h.bitsPerPixel < 4 || h.bitsPerPixel > 12) return kMpeg4BitsPerPixel;
  } else {
    h.quantPrecision = 5;
    h.bitsPerPixel = 8;
  }
  h.quantType = static_cast<std::int32_t>(r.GetBit());
  if (h.quantType) {
    if (r.GetBit()) return kMpeg4IntraMatrix;
    if (r.GetBit()) return kMpeg4InterMatrix;
    return kMpeg4MpegQuantisation;
  }
  h.quarterSample = h.layerVerid != 1 ? static_cast<std::int32_t>(r.GetBit()) : 0;
  if (h.quarterSample) return kMpeg4QuarterPel;
  if (!r.GetBit()) return kMpeg4ComplexityEstimation;
  h.resyncMarkerDisable = static_cast<std::int32_t>(r.GetBit());
  if (r.GetBit()) return kMpeg4DataPartitioned;
  if (h.layerVerid != 1) {
    if (r.GetBit()) return kMpeg4NewPrediction;
    if (r.GetBit()) return kMpeg4ReducedResolution;
  }
  r.Skip(1);  // scalability
  r.ByteAlign();

  // Accepted: commit.
  s->layerId = h.layerId;
  s->objectTypeIndication = h.objectTypeIndication;
  s->isObjectLayerIdentifier = h.isObjectLayerIdentifier;
  s->layerVerid = h.layerVerid;
  s->layerPriority = h.layerPriority;
  s->aspectRatioInfo = h.aspectRatioInfo;
  s->lowDelay = h.lowDelay;
  s->timeIncrementResolution = h.timeIncrementResolution;
  s->timeIncrementBits = h.timeIncrementBits;
  s->fixedVopTimeIncrement = h.fixedVopTimeIncrement;
  s->spriteEnable = h.spriteEnable;
  s->spriteWarpingPoints = h.spriteWarpingPoints;
  s->spriteWarpingAccuracy = h.spriteWarpingAccuracy;
  s->not8Bit = h.not8Bit;
  s->quantPrecision = h.quantPrecision;
  s->bitsPerPixel = h.bitsPerPixel;
  s->quantType = h.quantType;
  s->quarterSample = h.quarterSample;
  s->resyncMarkerDisable = h.resyncMarkerDisable;
  if (h.width != s->width || h.height != s->height || !s->picturesReady) {
    s->width = h.width;
    s->height = h.height;
    s->context->width = h.width;
    s->context->height = h.height;
    s->context->sizeChanged = 1;
  }
  s->layerAccepted = 1;
  s->layerRefused = 0;
  s->context->lastCodingType = -1;
  return kMpeg4HeadersOnly;
}

int ParseVop(Mpeg4DecoderState* s) {
  Mpeg4BitReader& r = s->reader;
  r.Skip(32);
  const int type = static_cast<int>(r.GetBits(2));
  if (type == 3) return kMpeg4SpriteVop;
  int modulo = 0;
  while (r.GetBit() && r.BitsLeft() > 0) ++modulo;
  s->moduloTimeBase = modulo;
  r.Skip(1);
  s->vopTimeIncrement = static_cast<std::int32_t>(r.GetBits(std::max(1, s->timeIncrementBits)));
  r.Skip(1);
  if (!r.GetBit()) {  // vop_coded 0
    s->vopCodingType = kMpeg4VopNotCoded;
    return kMpeg4VopNotCoded;
  }
  s->vopCodingType = type;
  s->vopRoundingType = type == 1 ? static_cast<std::int32_t>(r.GetBit()) : 0;
  s->intraDcVlcThr = static_cast<std::int32_t>(r.GetBits(3));
  s->vopQuant = std::max<std::int32_t>(1, static_cast<std::int32_t>(r.GetBits(s->quantPrecision ? s->quantPrecision : 5)));
  if (type != 0) s->fcodeForward = static_cast<std::int32_t>(r.GetBits(3));
  if (type == 2) s->fcodeBackward = static_cast<std::int32_t>(r.GetBits(3));
  s->context->lastCodingType = type;
  return type;
}

// A fetch of the `bytes` from `from`, `step` bytes a macroblock rounded up to whole lines.
void AddFetch(Mpeg4DecoderState* s, const std::uint8_t* from, std::uintptr_t bytes, std::uintptr_t step) {
  const auto at = reinterpret_cast<std::uintptr_t>(from);
  s->fetches[s->fetchCount++] = {at, at + bytes, (step + 63) & ~std::uintptr_t{63}};
}

// The planes of a picture one row of macroblocks ahead of the VOP's loop: while row y is decoded,
// row y + 1 is fetched (a plane's row of macroblocks is one run of memory, fetched in its order
// over the row's macroblocks). Motion vectors of up to a row of macroblocks find their reference
// rows in the cache, and the current picture's rows are there to be written.
void FetchRowsAhead(Mpeg4DecoderState* s, const Mpeg4Picture& p) {
  const auto rows = static_cast<std::uintptr_t>(s->mbHeight);
  if (rows < 2) return;
  for (int i = 0; i < 3; ++i) {
    const std::uintptr_t band = static_cast<std::uintptr_t>(p.strides[i]) * (i == 0 ? 16 : 8);
    AddFetch(s, p.planes[i] + band, band * (rows - 1), band / static_cast<std::uintptr_t>(s->mbWidth));
  }
}

// Sets the output of the VOP about to be decoded; true when it is to be converted row by row. A
// packed picture of up to 1 MB is converted whole once the VOP is decoded, its lines fetched for
// writing a few per macroblock meanwhile, so the conversion finds them in the cache. A larger one
// cannot stay in the second-level cache until its reader takes it, and fetching it would only push
// out the pictures the VOP predicts from: unless it is adjusted, each of its rows of macroblocks is
// converted as soon as it is decoded, while its samples are still in the cache, and written past
// the caches.
bool StartOutput(Mpeg4DecoderState* s, CodecPicture* picture, bool adjusted) {
  s->rowOutput = nullptr;
  s->rowsConverted = 0;
  if (!IsPackedOutput(picture) || picture->strides[0] <= 0) return false;
  const std::uintptr_t bytes =
      static_cast<std::uintptr_t>(picture->strides[0]) * static_cast<std::uintptr_t>(s->height);
  const std::uintptr_t macroblocks = static_cast<std::uintptr_t>(s->mbWidth) * static_cast<std::uintptr_t>(s->mbHeight);
  if (macroblocks == 0) return false;
  if (bytes > (std::uintptr_t{1} << 20)) {
    if (adjusted) return false;
    s->rowOutput = picture;
    return true;
  }
  // Whole lines with one to spare, so the last macroblocks leave nothing behind.
  AddFetch(s, picture->planes[0], bytes, bytes / macroblocks + 64);
  return false;
}

CodecRecord g_decoderRecord = {
    "mpeg4", 0, kMpeg4DecoderId, static_cast<std::int32_t>(sizeof(Mpeg4DecoderState)),
    InitMpeg4Decoder, nullptr, CloseMpeg4Decoder, DecodeMpeg4Frame, 0, 0, nullptr, {0, 0},
};

}  // namespace

CodecRecord* Mpeg4DecoderRecord() { return &g_decoderRecord; }

bool StartVop(Mpeg4DecoderState* s, CodecPicture* picture, bool adjusted, bool predicted) {
  // A vector reaches 16 << (fcode - 1) samples up: that many rows of macroblocks wait.
  const int reach = predicted ? 1 << (std::clamp<std::int32_t>(s->fcodeForward, 1, 7) - 1) : 0;
  s->inPlace = reach < kMpeg4DelayRows;
  s->delayCount = predicted && s->inPlace ? reach + 1 : 0;
  s->rowAt = -1;
  s->rowsFinal = 0;
  s->fetchCount = 0;
  if (predicted || s->inPlace) FetchRowsAhead(s, s->reference);
  if (!s->inPlace) FetchRowsAhead(s, s->current);
  return StartOutput(s, picture, adjusted);
}

void EnterMacroblockRow(Mpeg4DecoderState* s, int y) {
  if (s->delayCount > 0) {
    // Row y may predict from the reference rows down to y - reach: those above are written back.
    WriteBackRows(s, y - s->delayCount + 1);
  } else {
    s->rowsFinal = y;
  }
  if (s->rowOutput) ConvertDecodedRows(s, 16 * s->rowsFinal);
  s->rowAt = y;
  if (s->delayCount > 0) {
    DelayRow(s, y, s->rowInto);
    return;
  }
  const Mpeg4Picture& p = DecodedPicture(s);
  for (int i = 0; i < 3; ++i)
    s->rowInto[i] = p.planes[i] + static_cast<std::ptrdiff_t>(i == 0 ? 16 : 8) * y * p.strides[i];
}

void FinishVopRows(Mpeg4DecoderState* s) {
  if (s->delayCount > 0) WriteBackRows(s, s->mbHeight);
  s->rowsFinal = s->mbHeight;
  if (s->rowOutput) ConvertDecodedRows(s, s->height);
}

void ConvertDecodedRows(Mpeg4DecoderState* s, int upTo) {
  upTo = std::min(upTo, s->height);
  if (upTo <= s->rowsConverted) return;
  const Mpeg4Picture& c = DecodedPicture(s);
  const OutputSource source{{c.planes[0], c.planes[1], c.planes[2]}, c.strides[0], c.strides[1]};
  ConvertPackedRows(s->rowOutput, source, s->width, s->rowsConverted, upTo);
  s->rowsConverted = upTo;
}

int InitMpeg4Decoder(CodecContext* context) {
  Mpeg4DecoderState* s = StateOf(context);
  if (!s) return -1;
  s->context = context;
  s->dsp = &CurrentDspTable();
  s->vlc = &BuildMpeg4VlcTables();
  s->idct = s->dsp->Mpeg4Idct8x8;
  s->quantPrecision = 5;
  s->timeIncrementBits = 1;
  // A caller that names a picture size gets no larger picture than that.
  const bool callerSize = context->width > 0 && context->height > 0;
  s->maxWidth = callerSize ? std::min(context->width, kMpeg4MaxWidth) : kMpeg4MaxWidth;
  s->maxHeight = callerSize ? std::min(context->height, kMpeg4MaxHeight) : kMpeg4MaxHeight;
  context->width = 0;
  context->height = 0;
  context->lastCodingType = 0;
  context->sizeChanged = 0;
  return 0;
}

int ResizeMpeg4Decoder(CodecContext* context) {
  Mpeg4DecoderState* s = StateOf(context);
  s->context = context;
  FreeBuffers(s);
  if (AllocBuffers(s) < 0) {
    FreeBuffers(s);
    return -1;
  }
  return 0;
}

int CloseMpeg4Decoder(CodecContext* context) {
  if (Mpeg4DecoderState* s = StateOf(context)) FreeBuffers(s);
  return 0;
}

int ParseMpeg4Headers(CodecContext* context) {
  Mpeg4DecoderState* s = StateOf(context);
  Mpeg4BitReader& r = s->reader;
  for (;;) {
    if (r.Position() / 8 + 4 > r.length) return kMpeg4NoStartCode;
    r.ByteAlign();
    const std::uint32_t code = r.Show(32);
    if (code == 0x1B0) {
      r.Skip(32);
      s->profileAndLevel = static_cast<std::int32_t>(r.GetBits(8));
      if (s->profileAndLevel >= 0xE1 && s->profileAndLevel <= 0xE8) return RefuseLayer(s, kMpeg4HeadersOnly);
    } else if (code == 0x1B1) {
      r.Skip(32);
    } else if (code == 0x1B2) {
      r.Skip(32);
      while (r.BitsLeft() >= 24 && r.Show(24) != 1) r.Skip(8);
    } else if (code == 0x1B5) {
      r.Skip(32);
      if (r.GetBit()) {
        s->visualObjectVerid = static_cast<std::int32_t>(r.GetBits(4));
        s->visualObjectPriority = static_cast<std::int32_t>(r.GetBits(3));
      } else {
        s->visualObjectVerid = 1;
      }
      if (r.Show(4) != 1) return RefuseLayer(s, kMpeg4NotVideo);
      r.Skip(4);
      if (r.GetBit()) return RefuseLayer(s, kMpeg4HeadersOnly);  // video_signal_type
    } else if (code >= 0x100 && code <= 0x11F) {
      s->videoObjectId = static_cast<std::int32_t>(code & 0x1F);
      r.Skip(32);
    } else if (code >= 0x120 && code <= 0x12F) {
      const int result = ParseLayer(s, code);
      return s->layerAccepted ? result : RefuseLayer(s, result);
    } else if (code == 0x1B3) {
      r.Skip(32);
      r.Skip(5 + 6 + 1 + 6 + 1 + 1);
    } else if (code == 0x1B6) {
      return ParseVop(s);
    } else if ((code >> 8) == 1) {
      return kMpeg4UnknownStartCode;
    } else {
      r.Skip(8);
    }
  }
}

int DecodeMpeg4Frame(CodecContext* context, CodecPicture* picture, int* used, const std::uint8_t* data, int size) {
  Mpeg4DecoderState* s = StateOf(context);
  s->context = context;
  s->reader.Init(data, size);
  s->layerAccepted = 0;
  const auto consumed = [&] {
    return static_cast<int>(std::clamp<std::int64_t>(s->reader.Position() / 8, 0, s->reader.length));
  };
  const int result = ParseMpeg4Headers(context);
  if (used) *used = consumed();
  if (result == kMpeg4HeadersOnly && s->layerAccepted) {
    if (context->sizeChanged) {
      context->sizeChanged = 0;
      if (ResizeMpeg4Decoder(context) < 0) return -1;
    }
    return std::max(1, consumed());
  }
  // A picture that is not decoded (a sprite VOP) leaves the reference behind the stream: the
  // P-VOPs after it wait for an I-VOP.
  if (result == kMpeg4SpriteVop) s->haveReference = 0;
  if (result < 0) return result;
  if (!s->picturesReady || s->layerRefused) return kMpeg4NoPictureSize;

  // Not-coded and B-VOPs show the last decoded picture.
  const Mpeg4Picture* out = &s->reference;
  bool decoded = false;
  const bool adjusted = context->brightness != 0 || context->contrast != 128 || context->hue != 0 ||
                        context->saturation != 64;
  bool convertedByRows = false;
  if (result == 0 || result == 1) {
    if (result == 1 && !s->haveReference) return kMpeg4NoReference;
    convertedByRows = StartVop(s, picture, adjusted, result == 1);
    const int bytes = result == 0 ? DecodeIntraVop(s) : DecodePredictedVop(s);
    FinishVopRows(s);
    out = &DecodedPicture(s);
    // The caller's picture is only borrowed for this call.
    s->rowOutput = nullptr;
    s->fetchCount = 0;
    if (used) *used = consumed();
    if (bytes < 0) return bytes;
    decoded = true;
  } else if (!s->haveReference) {
    return kMpeg4NoReference;
  }

  const int w = s->mbWidth * 16, h = s->mbHeight * 16;
  OutputSource source{{out->planes[0], out->planes[1], out->planes[2]}, out->strides[0], out->strides[1]};
  if (context->brightness != 0 || context->contrast != 128) {
    AdjustPictureLuma(s->adjusted.planes[0], out->planes[0], w, h, out->strides[0], context->brightness,
                      context->contrast);
    source.planes[0] = s->adjusted.planes[0];
  }
  if (context->hue != 0 || context->saturation != 64) {
    AdjustPictureChroma(s->adjusted.planes[1], s->adjusted.planes[2], out->planes[1], out->planes[2], w / 2, h / 2,
                        out->strides[1], context->hue, context->saturation);
    source.planes[1] = s->adjusted.planes[1];
    source.planes[2] = s->adjusted.planes[2];
  }
  // The picture just decoded is the reference of the next P-VOP, whether or not it can be put out.
  if (decoded) {
    if (!s->inPlace) SwapPicturePlanes(&s->current, &s->reference);
    s->haveReference = 1;
  }
  const int converted =
      convertedByRows ? 0 : ConvertOutputPicture(*s->dsp, picture, source, s->width, s->height, 0);
  if (converted >= 0) ++context->frameNumber;
  return converted;
}

}  // namespace dvr
