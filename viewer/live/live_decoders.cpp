/*
 * Maps a stream head's format tag to the decoder plans a live channel opens, and supplies the
 * factory that turns a plan into an opened decoder through OpenVideoDecoder.
 */
#include "viewer/live/live_decoders.h"

#include "decoding/probe/main_stream_format.h"
#include "decoding/volheader/picture_size.h"

namespace dvr {

LiveDecoderChoice ChooseLiveDecoders(const DvrFileHeader& head) {
  const int w = int(head.width), h = int(head.height);
  LiveDecoderChoice c;
  if (head.tag == FORMAT_TAG_V2) {
    c.two_stream = true;
    const MainStreamFormat main = TwoStreamMainFormat(head);
    c.h264_mode = main.h264;
    const VideoCodec codec = main.h264 ? VideoCodec::kH264 : VideoCodec::kXvid;
    c.sub = {codec, w, h};
    // Only two-stream heads get a main plan; it shares the sub stream's codec but takes its size
    // from TwoStreamMainFormat, not from the head.
    c.main = LiveDecoderPlan{codec, main.width, main.height};
  } else if (head.tag == FORMAT_TAG_COMPACT) {
    c.sub = {VideoCodec::kCompact, w, h};
  } else {
    c.sub = {VideoCodec::kCodecLib, w, h};
  }
  return c;
}

LiveDecoderFactory ViewerLiveDecoders() {
  return [](const LiveDecoderPlan& plan) -> std::unique_ptr<VideoDecoder> {
    DecoderOptions options;
    options.ownSize = plan.ownSize;
    return OpenVideoDecoder(plan.codec, plan.width, plan.height, options);
  };
}

}  // namespace dvr
