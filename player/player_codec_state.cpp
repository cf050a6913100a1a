/*
 * Opens the MPEG-4 codec library with a fixed context and decodes payloads into planes the library
 * owns. A finished picture is held, and is converted to packed YUY2 only by WritePicture, called
 * either from Decode when a buffer is given or later. Init sets up the DSP table and the codec
 * list before OpenCodec. Close releases the codec and may be called again; the destructor calls
 * it.
 */
#include "player/player_codec_state.h"

#include "decoding/dsp/dsp_table.h"
#include "decoding/mp4codec/codec_library.h"
#include "decoding/mp4codec/mpeg4_picture.h"
#include "decoding/volheader/picture_size.h"

namespace dvr {

void SetupMp4CodecContext(PlayerCodecState& state) {
  // The context is reset first, so every field not set below is zero.
  state.context = CodecContext{};
  state.context.bitRate = 0x200;
  state.context.frameRate = 25;
  state.context.mediaType = 0;
  state.context.codecId = kMpeg4DecoderId;
  state.context.brightness = 0;
  state.context.contrast = 128;
  state.context.hue = 0;
  state.context.saturation = 64;
  state.picture = CodecPicture{};
  state.picture.type = PictureType::Yuy2;
}

PlayerCodecLibDecoder::PlayerCodecLibDecoder(int width, int height) : width_(width), height_(height) {}

PlayerCodecLibDecoder::~PlayerCodecLibDecoder() { Close(); }

int PlayerCodecLibDecoder::Init() {
  // A second Init after a successful one returns 0 without reopening.
  if (open_) return 0;
  // The size given at construction is checked before the library is touched.
  if (!IsAcceptablePictureSize(width_, height_)) return -1;
  SetupMp4CodecContext(state_);
  InitDspTable(0);
  RegisterAllCodecs();
  openResult_ = OpenCodec(&state_.context);
  open_ = openResult_ == kCodecOk;
  return open_ ? 0 : -1;
}

int PlayerCodecLibDecoder::Close() {
  if (open_) CloseCodec(&state_.context);
  open_ = false;
  return 0;
}

std::string PlayerCodecLibDecoder::Failure() const {
  if (openResult_ == kCodecNotFound) return "the MPEG-4 decoder this recording needs is missing from this build";
  return "the MPEG-4 decoder does not open (" + std::to_string(openResult_) + ")";
}

int PlayerCodecLibDecoder::Decode(const std::uint8_t* data, std::uint8_t* out, int length, int* type) {
  if (type) *type = 0;
  // With a closed decoder or an empty payload nothing is decoded, but the result still tells
  // whether an earlier picture was shown.
  if (!open_ || !data || length <= 0) return shown_ ? 1 : 0;
  while (length > 0) {
    // The library hands out its own planes; the picture is written from them at the size of the
    // stream's last layer header, now or later (WritePicture).
    state_.picture = CodecPicture{};
    // Each call overrides the YUY2 request made in setup, so the library does no conversion
    // itself.
    state_.picture.type = PictureType::NoConversion;
    int used = 0;
    const int result = DecodeVideo(&state_.context, &state_.picture, &used, data, length);
    // The library's coding type is shifted up by one, so 0 becomes 1 (I); a negative type gives
    // -1.
    if (type) *type = state_.context.lastCodingType >= 0 ? state_.context.lastCodingType + 1 : -1;
    if (result < 0) break;
    if (result == 0) {
      const bool sized = IsAcceptablePictureSize(state_.context.width, state_.context.height);
      // A picture with an unacceptable size or no first plane is not held, and shown_ keeps its
      // earlier value.
      held_ = sized && state_.picture.planes[0];
      if (!held_) break;
      heldWidth_ = state_.context.width;
      heldHeight_ = state_.context.height;
      shown_ = true;
      if (out) WritePicture(out);
      break;
    }
    // Stream headers only: go on after them; a library that used nothing ends the loop.
    if (used <= 0 || used > length) break;
    // A 40-byte header in a 1,000-byte payload leaves 960 bytes for the next pass.
    data += used;
    length -= used;
  }
  return shown_ ? 1 : 0;
}

bool PlayerCodecLibDecoder::WritePicture(std::uint8_t* out) {
  // The library's planes stay as they are until its next DecodeVideo.
  if (!held_ || !out) return false;
  const OutputSource source{{state_.picture.planes[0], state_.picture.planes[1], state_.picture.planes[2]},
                            state_.picture.strides[0], state_.picture.strides[1]};
  CodecPicture yuy2{};
  yuy2.type = PictureType::Yuy2;
  yuy2.planes[0] = out;
  // Two bytes per pixel: width 704 gives rows 1,408 bytes apart.
  yuy2.strides[0] = 2 * heldWidth_;
  if (ConvertOutputPicture(CurrentDspTable(), &yuy2, source, heldWidth_, heldHeight_, 0) != 0) return false;
  // The size is set only after conversion succeeds, so PictureWidth and PictureHeight match what
  // out holds.
  SetPictureSize(heldWidth_, heldHeight_);
  return true;
}

}  // namespace dvr
