// Which decoders a live channel uses for the stream head it read, and the decoder interface it
// drives. The choice follows the head's format tag and picture size: two-stream channels decode
// their sub and main streams with H.264 or, at 320 x 240 and 432 x 240, with XviD; compact
// streams use the compact decoder; every other tag the MPEG-4 codec library.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "decoding/probe/file_decoder_choice.h"
#include "recording/dvr_format.h"

namespace dvr {

enum class LiveCodec { kH264, kXvid, kCompact, kCodecLib };

struct LiveDecoderPlan {
  LiveCodec codec = LiveCodec::kCodecLib;
  int width = 0;
  int height = 0;
  // H.264: pictures are written at the size they come out with (their parameter sets say it) into
  // a buffer that holds the largest; the file players take a stream's size from its pictures.
  // Other codecs write at the plan's size.
  bool ownSize = false;
  friend bool operator==(const LiveDecoderPlan&, const LiveDecoderPlan&) = default;
};

struct LiveDecoderChoice {
  bool two_stream = false;
  bool h264_mode = false;
  LiveDecoderPlan sub;                  // the only decoder of a single-stream channel
  std::optional<LiveDecoderPlan> main;  // two-stream channels only
};

// The size every live stream head must have before a decoder or buffer is built on it:
// even, non-zero, at most 1920 x 1080.
bool IsUsablePictureSize(uint32_t width, uint32_t height);

LiveDecoderChoice ChooseLiveDecoders(const DvrFileHeader& head);

// The decoder that plays a recording file chosen by ChooseFileDecoder (the local and the remote
// file players).
LiveCodec LiveCodecOf(FileDecoder d);

struct DecodedSize {
  int width = 0;
  int height = 0;
};

// One decoder of a channel. Decode writes the latest picture (width x height YUY2) into `yuy2`
// and returns true; false when the payload gave no picture yet (nothing is written then). Drain,
// where the stream ends, writes the next picture the decoder still holds back (in display order,
// one per call) and returns true; false when none is left. The decoder then takes a new stream.
class LiveVideoDecoder {
 public:
  virtual ~LiveVideoDecoder() = default;
  virtual bool Decode(std::span<const uint8_t> payload, uint8_t* yuy2) = 0;
  // The size of the picture written, for a decoder that writes pictures at their own size
  // (LiveDecoderPlan::ownSize); nothing for one that writes at the plan's size.
  virtual std::optional<DecodedSize> PictureSize() const { return std::nullopt; }
  virtual bool Drain(uint8_t* /*yuy2*/) { return false; }
};

using LiveDecoderFactory = std::function<std::unique_ptr<LiveVideoDecoder>(const LiveDecoderPlan& plan)>;

// The viewer's decoders: H264Decoder for H.264, the process's decoder registry for XviD (type 0),
// the codec library (type 1) and the compact decoder (type 2). InitVideoDecoding must have run.
// A decoder that cannot be made or opened gives nothing.
LiveDecoderFactory ViewerLiveDecoders();

}  // namespace dvr
