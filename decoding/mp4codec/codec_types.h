// The data shapes of the in-house MPEG-4 codec library's interface.
//
// Callers (the viewer's decoder wrapper and the local player) fill a CodecContext, open a codec
// of the codec list by id, hand compressed frames and a CodecPicture to DecodeVideo and close
// the codec. Failures are negative integers.
#pragma once

#include <cstdint>

namespace dvr {

// Output formats of the decoder's picture conversion.
enum class PictureType : std::int32_t {
  Planar = 0,        // three planes with their own pointers and strides
  PlanarOneBuffer = 4,  // Y, U, V in one buffer, chroma stride half the luma stride
  PlanarOneBufferVu = 5,
  Yuy2 = 9,          // Y0 U Y1 V: what both programs ask for
  Yvyu = 10,         // Y0 V Y1 U
  Uyvy = 11,
  Rgb24 = 13,
  Rgba = 14,
  Rgb32 = 15,
  Argb = 16,
  Abgr = 17,
  Rgb565 = 18,
  Rgb555 = 19,
  NoConversion = 23,  // the caller receives the decoder's own plane pointers
};

// Results of the library.
inline constexpr int kCodecOk = 0;
inline constexpr int kCodecNoMemory = -1;
inline constexpr int kCodecNotFound = -5;
inline constexpr int kCodecCannotDecode = -6;
// Of the output conversion (the same numbers mean other things from the header parser).
inline constexpr int kConvertOddSize = -10;  // a width or height that is odd (or not above 0)
inline constexpr int kConvertUnaligned = -17;
inline constexpr int kConvertUnknownType = -1;

inline constexpr std::int32_t kMpeg4EncoderId = 1;
inline constexpr std::int32_t kMpeg4DecoderId = 2;

// The caller's output picture.
struct CodecPicture {
  std::uint8_t* planes[4];
  std::int32_t strides[4];  // bytes
  PictureType type;
};

struct CodecRecord;

// Filled and owned by the caller, handed to every call.
struct CodecContext {
  std::int32_t bitRate;          // encoder rate control; callers set 0x200
  std::int32_t rateTolerance;    // encoder: percent, clamped to 0..98
  std::int32_t rateControl;      // encoder: non-zero enables rate control
  std::int32_t startQuantiser;   // encoder: 1..31
  std::int32_t frameRate;        // encoder rate control; callers set 25
  std::int32_t width, height;    // set by the decoder from each layer header; read by the encoder
  std::int32_t frameNumber;      // 0 at OpenCodec, + 1 per delivered picture
  CodecRecord* codec;            // set by OpenCodec, cleared by CloseCodec
  void* privData;                // the codec's private state, allocated by OpenCodec
  std::int32_t mediaType;        // callers set 0
  std::int32_t codecId;          // 2 to decode
  void* motionData;              // the encoder's motion detector input
  std::int32_t lastCodingType;   // 0 I, 1 P, 2 B, -1 stream headers only
  std::int32_t sizeChanged;      // 1 when a layer header brought a new size
  std::int32_t brightness, contrast, hue, saturation;  // identity 0, 128, 0, 64
  void* encoderPicture;          // set by the encoder's init
};

// One codec of the codec list.
struct CodecRecord {
  const char* name;
  std::int32_t mediaType;
  std::int32_t codecId;
  std::int32_t privDataSize;
  int (*init)(CodecContext* context);
  int (*encode)(CodecContext* context, std::uint8_t* out, int outSize, CodecPicture* input);
  int (*close)(CodecContext* context);
  int (*decode)(CodecContext* context, CodecPicture* picture, int* used, const std::uint8_t* data, int size);
  std::int32_t capabilities;  // read by nothing
  std::intptr_t reserved;
  CodecRecord* next;
  std::intptr_t reserved2[2];
};

// The context both programs use to decode: bit rate 0x200, frame rate 25, codec id 2 and the
// identity picture adjustment; everything else zero.
inline CodecContext DecoderCodecContext() {
  CodecContext c{};
  c.bitRate = 0x200;
  c.frameRate = 25;
  c.mediaType = 0;
  c.codecId = kMpeg4DecoderId;
  c.brightness = 0;
  c.contrast = 128;
  c.hue = 0;
  c.saturation = 64;
  return c;
}

// A context for the encoder at `width` x `height` starting at `quantiser`, at the bit rate and
// frame rate the recorders' streams have; what callers pass to OpenCodec.
inline CodecContext Mpeg4EncoderContext(int width, int height, int quantiser) {
  CodecContext context{};
  context.bitRate = 0x200;
  context.frameRate = 25;
  context.width = width;
  context.height = height;
  context.startQuantiser = quantiser;
  context.codecId = kMpeg4EncoderId;
  return context;
}

}  // namespace dvr
