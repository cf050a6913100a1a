// decoding_bench: how our YUY2 conversion and H.264 path compare with FFmpeg's own.
//   1. ConvertYuv420ToYuy2 (SSE2 and portable) against libswscale's yuv420p -> yuyv422, at 704 x 576
//      and 1920 x 1080. Target: ours at least 3 times faster than libswscale.
//   2. H264Decoder (frame cutting, decoding, conversion into a Yuy2Frame) against libavcodec decoding
//      the same 1080p pictures alone: the price of the wrapper and the conversion.
// Usage: decoding_bench [repetitions]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "decoding/ffmpeg_handles.h"
#include "decoding/h264_decoder.h"
#include "decoding/yuy2_conversion.h"
#include "tools/fixtures/media_encoder.h"

namespace {

using Clock = std::chrono::steady_clock;

// Best of `rounds` runs of `body`, in milliseconds: the least disturbed measurement.
double BestMs(int rounds, const std::function<void()>& body) {
  double best = 1e30;
  for (int r = 0; r < rounds; ++r) {
    const auto start = Clock::now();
    body();
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return best;
}

struct Planes {
  int width, height, yStride, cStride;
  std::vector<std::uint8_t> y, u, v;
  Planes(int w, int h) : width(w), height(h), yStride(w + 32), cStride(w / 2 + 16) {
    std::mt19937 rng(1);
    y.resize(static_cast<std::size_t>(yStride) * h);
    u.resize(static_cast<std::size_t>(cStride) * h / 2);
    v.resize(u.size());
    for (auto* p : {&y, &u, &v}) {
      for (auto& b : *p) b = static_cast<std::uint8_t>(rng());
    }
  }
};

void ConversionBench(int w, int h, int reps) {
  Planes in(w, h);
  std::vector<std::uint8_t> out(2 * static_cast<std::size_t>(w) * h);
  const double sse2 = BestMs(5, [&] {
    for (int i = 0; i < reps; ++i) {
      dvr::ConvertYuv420ToYuy2(out.data(), 2 * w, in.y.data(), in.u.data(), in.v.data(), in.yStride - w,
                               in.cStride - w / 2, w, h, 0, 0, 0);
    }
  });
  const double portable = BestMs(5, [&] {
    for (int i = 0; i < reps; ++i) {
      dvr::yuy2::ConvertPortable(out.data(), 2 * w, in.y.data(), in.u.data(), in.v.data(), in.yStride - w,
                                 in.cStride - w / 2, w, h, 0, 0);
    }
  });
  SwsContext* sws =
      sws_getContext(w, h, AV_PIX_FMT_YUV420P, w, h, AV_PIX_FMT_YUYV422, SWS_POINT, nullptr, nullptr, nullptr);
  if (!sws) {
    std::printf("libswscale has no yuv420p -> yuyv422 context\n");
    return;
  }
  const std::uint8_t* src[3] = {in.y.data(), in.u.data(), in.v.data()};
  const int srcStride[3] = {in.yStride, in.cStride, in.cStride};
  std::uint8_t* dst[1] = {out.data()};
  const int dstStride[1] = {2 * w};
  const double swscale = BestMs(5, [&] {
    for (int i = 0; i < reps; ++i) sws_scale(sws, src, srcStride, 0, h, dst, dstStride);
  });
  sws_freeContext(sws);
  std::printf("yuy2 %4dx%-4d  ours %7.3f ms  portable %7.3f ms  libswscale %7.3f ms  per picture;"
              "  libswscale/ours %.2fx  portable/ours %.2fx\n",
              w, h, sse2 / reps, portable / reps, swscale / reps, swscale / sse2, portable / sse2);
}

void H264Bench(int pictures) {
  const auto encoded = dvr::fixtures::EncodeSyntheticVideo(dvr::fixtures::VideoCodec::H264, 1920, 1080, pictures, 12);
  if (!encoded.ok()) {
    std::printf("cannot encode the 1080p stream: %s\n", encoded.error.c_str());
    return;
  }
  std::vector<std::uint8_t> frame(2 * 1920 * 1080);
  const double ours = BestMs(3, [&] {
    dvr::H264Decoder decoder(1920, 1080);
    for (const auto& p : encoded.pictures) {
      decoder.Decode(p.data.data(), frame.data(), static_cast<int>(p.data.size()));
    }
    decoder.Flush(frame.data());
  });
  const double plain = BestMs(3, [&] {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    dvr::ffmpeg::ContextPtr ctx(avcodec_alloc_context3(codec));
    ctx->thread_count = 0;
    ctx->thread_type = FF_THREAD_SLICE;
    avcodec_open2(ctx.get(), codec, nullptr);
    dvr::ffmpeg::PacketPtr pkt(av_packet_alloc());
    dvr::ffmpeg::FramePtr out(av_frame_alloc());
    for (const auto& p : encoded.pictures) {
      pkt->data = const_cast<std::uint8_t*>(p.data.data());
      pkt->size = static_cast<int>(p.data.size());
      avcodec_send_packet(ctx.get(), pkt.get());
      while (avcodec_receive_frame(ctx.get(), out.get()) == 0) av_frame_unref(out.get());
    }
    avcodec_send_packet(ctx.get(), nullptr);
    while (avcodec_receive_frame(ctx.get(), out.get()) == 0) av_frame_unref(out.get());
  });
  std::printf("h264 1920x1080, %d pictures  ours (decode+yuy2) %7.3f ms  libavcodec decode alone %7.3f ms  per picture;"
              "  ours/libavcodec %.2fx\n",
              pictures, ours / pictures, plain / pictures, ours / plain);
}

}  // namespace

int main(int argc, char** argv) {
  const int reps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  av_log_set_level(AV_LOG_ERROR);
  ConversionBench(704, 576, reps);
  ConversionBench(1920, 1080, reps);
  H264Bench(60);
  return 0;
}
