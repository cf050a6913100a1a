// What a video stream holds, and so which decoder wrapper shows it: the one codec enum of every
// program (the probe chooses it, decoding/video_decoder.h opens it).
#pragma once

namespace dvr {

enum class VideoCodec { kH264, kXvid, kCodecLib, kCompact };

// "h264", "xvid", "codeclib", "compact".
constexpr const char* VideoCodecName(VideoCodec codec) {
  switch (codec) {
    case VideoCodec::kH264: return "h264";
    case VideoCodec::kXvid: return "xvid";
    case VideoCodec::kCodecLib: return "codeclib";
    case VideoCodec::kCompact: return "compact";
  }
  return "?";
}

}  // namespace dvr
