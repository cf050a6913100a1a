// Owners for the libavcodec objects the decoders hold.
#pragma once

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace dvr::ffmpeg {

// Each deleter lets a std::unique_ptr release its object with the matching libavcodec call.
struct ContextDeleter {
  // The free call takes the pointer's address and sets it to null, which only clears this
  // parameter copy.
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
// av_parser_close takes the pointer itself, not its address.
struct ParserDeleter {
  void operator()(AVCodecParserContext* p) const { av_parser_close(p); }
};

using ContextPtr = std::unique_ptr<AVCodecContext, ContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using ParserPtr = std::unique_ptr<AVCodecParserContext, ParserDeleter>;

}  // namespace dvr::ffmpeg
