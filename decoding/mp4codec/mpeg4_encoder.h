// The codec library's MPEG-4 Part 2 encoder (codec id 1): Simple-profile I/P streams that the
// library's decoder, FFmpeg and the recorders' players read.
//
// Callers open it through the codec list with codec id 1 after filling the context's bit rate,
// frame rate, size, starting quantiser and rate-control settings, then hand one picture per call
// to the record's encode function. Every I-VOP carries the stream headers, so a stream can be
// cut before any I-VOP. The encoder's reconstruction (what a decoder shows) is reachable through
// the context's encoderPicture.
#pragma once

#include <cstdint>

#include "decoding/mp4codec/codec_types.h"
#include "decoding/mp4codec/mpeg4_bit_writer.h"
#include "decoding/mp4codec/mpeg4_decoder.h"

namespace dvr {

// Codes of InitMpeg4Encoder and EncodeMpeg4Frame besides kCodecNoMemory.
inline constexpr int kMpeg4EncoderBadQuantiser = -10;  // starting quantiser outside 1..31
inline constexpr int kMpeg4EncoderBadSize = -11;       // size odd, 0, or above 1920 x 1088
inline constexpr int kMpeg4EncoderOverflow = -12;      // the picture does not fit the output buffer
inline constexpr int kMpeg4EncoderBadInput = -13;      // unknown picture type or missing planes

// The coding-type word of an input picture (CodecPicture::strides[3]): kForceIntra asks for an
// I-VOP; the encoder writes back 0 after an I-VOP and 1 after a P-VOP.
inline constexpr std::int32_t kMpeg4ForceIntra = 6;

// A rectangle of the picture, in pixels.
struct MotionRegion {
  std::int32_t x, y, width, height;
};

// The caller's motion record (CodecContext::motionData), read and written by the encoder's
// motion detector on every input picture.
struct MotionRecord {
  std::int32_t threshold;        // the scan may stop once the hits exceed this
  std::int32_t hits;             // written: groups of changed pixels counted (inside the regions)
  std::int32_t regionCount;      // 0: the whole picture counts
  const MotionRegion* regions;
  // Optional, mbWidth x mbHeight bytes: set to 1 for each macroblock holding a counted group,
  // 0 elsewhere (a full scan is made when a map is given).
  std::uint8_t* macroblockMap;
};

// The first picture after opening reports this many groups.
inline constexpr std::int32_t kMotionFirstPictureGroups = 100000;

// The encoder's private state: the decoder's state (header values, macroblock table, the
// current and reference pictures) followed by the encoder's own buffers.
struct alignas(64) Mpeg4EncoderState {
  Mpeg4DecoderState base;  // current = converted input, reference = last reconstruction
  Mpeg4MacroblockRecord* previousMacroblocks;  // the table of the previous VOP
  Mpeg4Picture reconstructed;
  // The motion search's planes (see mpeg4_motion_search.h): the reference luma with its edges
  // repeated, and its horizontal, vertical and two-way half-sample interpolations.
  std::uint8_t* searchStorage;
  std::uint8_t* search[4];
  std::int32_t searchStride;
  Mpeg4Picture previousInput;                  // the input picture before `current`, for motion detection
  std::uint8_t* motionMask;
  Mpeg4BitWriter writer;

  std::int32_t quantiser;
  std::int32_t bitRate, frameRate, tolerance, rateControl;
  std::int32_t frameCounter;        // pictures since the last I-VOP
  std::int64_t timeCounter;         // pictures encoded since opening (the VOP time)
  std::int64_t lastSecond;          // the whole second of the previous VOP
  std::int32_t motionGroups;        // groups of changed pixels in the last input picture with a motion record
  std::int32_t haveMotionReference;
  std::int32_t lastFrameBytes;

  // The P-VOP decisions at the current quantiser (SetDecisionWeights).
  std::int32_t lambda;              // SAD units a vector bit is worth
  std::int32_t searchEnough;        // a SAD below which a macroblock's search stops
  std::int32_t fourVectorSad;       // four vectors are tried above this 16x16 SAD
  std::int32_t intraBias;           // what an intra macroblock costs beyond its deviation
  std::int32_t skipSad;             // not coded is tried up to this SAD of the zero vector
  std::int32_t blockLambda;         // squared error a residual bit is worth, x 16
};

int InitMpeg4Encoder(CodecContext* context);
// Bytes written, or a negative code; on failure nothing of the encoder's state moves on.
int EncodeMpeg4Frame(CodecContext* context, std::uint8_t* out, int outSize, CodecPicture* input);
int CloseMpeg4Encoder(CodecContext* context);

// Converts the caller's width x height picture (both even) into the encoder's planar picture, whose
// planes hold whole macroblocks, and repeats its last column and row over the rest of them: 0, or
// -1 for an unknown type or a missing plane. Planar inputs (types 0 and 23) are copied.
int ConvertInputPicture(const DspFunctionTable& dsp, Mpeg4Picture* internal, const CodecPicture* input, int width,
                        int height, int flip);

// Counts the groups of four horizontally adjacent luma samples that changed alike between the
// previous and the current input picture, the encoder's converted `previousInput` and `current`
// (see MotionRecord); returns the group count.
int DetectMotion(Mpeg4EncoderState* state, MotionRecord* record);

CodecRecord* Mpeg4EncoderRecord();

}  // namespace dvr
