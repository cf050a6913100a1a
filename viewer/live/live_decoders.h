// Which decoders a live channel uses for the stream head it read. The choice follows the head's format tag and picture size: two-stream channels decode
// their sub and main streams with H.264 or, at 320 x 240 and 432 x 240, with XviD; compact
// streams use the compact decoder; every other tag the MPEG-4 codec library.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "decoding/probe/file_decoder_choice.h"
#include "decoding/video_decoder.h"
#include "recording/dvr_format.h"

namespace dvr {

struct LiveDecoderPlan {
  VideoCodec codec = VideoCodec::kCodecLib;
  int width = 0;
  int height = 0;
  // Pictures are written at the size they come out with (DecoderOptions::ownSize) into a buffer
  // that holds the largest: the file players take a stream's size from its pictures.
  bool ownSize = false;
  friend bool operator==(const LiveDecoderPlan&, const LiveDecoderPlan&) = default;
};

struct LiveDecoderChoice {
  bool two_stream = false;
  bool h264_mode = false;
  LiveDecoderPlan sub;                  // the only decoder of a single-stream channel
  std::optional<LiveDecoderPlan> main;  // two-stream channels only
};

LiveDecoderChoice ChooseLiveDecoders(const DvrFileHeader& head);

using LiveDecoderFactory = std::function<std::unique_ptr<VideoDecoder>(const LiveDecoderPlan& plan)>;

// The viewer's decoders: OpenVideoDecoder for the plan's codec and size (own size as the plan
// says). A decoder that cannot be made or opened gives nothing.
LiveDecoderFactory ViewerLiveDecoders();

}  // namespace dvr
