// decoding_bench: the H.264 path's YUY2 conversion and the H.264 wrapper against their physical
// limit and their library.
//   1. ConvertYuv420ToYuy2 against a memcpy of the bytes it writes, warm (one picture, in the
//      caches) and streaming (pictures in turn, far more than the caches hold); libswscale's
//      yuv420p -> yuyv422 and our portable routine beside it. Target: streaming within 1.2x of
//      memcpy.
//   2. H264Decoder (frame cutting, decoding, conversion into a Yuy2Frame) against libavcodec
//      decoding the same 1080p pictures on one thread: opening apart from steady decoding, on two
//      streams: the test pattern (cheap to decode) and a camera scene (texture, motion and sensor
//      noise at 6 Mbit/s, 25 pictures/s, as a recorder's main stream). Each target (1.05x) compares
//      the same work: the wrapper writing a YUY2 frame against libavcodec decoding followed by the
//      same conversion of each picture into the same frame; the wrapper without a frame to write
//      against libavcodec decoding alone (frame cutting and copies). Beside them, for information,
//      the wrapper against decoding plus a copy of each decoded picture's planes into the frame
//      (the cheapest write of the picture; no conversion).
//   3. A 1080p stream of several slices per picture: the wrapper's slice threads against one
//      thread, wall and processor time, to show where threads pay.
// All comparisons alternate rounds and quote medians.
// Usage: decoding_bench [rounds [yuy2|h264]]
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "bench/common/side_by_side.h"
#include "decoding/ffmpeg_handles.h"
#include "decoding/h264_decoder.h"
#include "decoding/yuy2_conversion.h"
#include "tools/fixtures/media_encoder.h"

namespace {

using namespace dvr;
int g_rounds = 11;

struct Planes {
  int width, height, yStride, cStride;
  std::vector<std::uint8_t> y, u, v, out, copySource;
  Planes(int w, int h, std::mt19937& rng)
      : width(w), height(h), yStride(w + 32), cStride(w / 2 + 16),
        // 64 bytes of slack so that the frame can start 64-byte aligned, as allocators give them
        out(2 * static_cast<std::size_t>(w) * h + 64), copySource(2 * static_cast<std::size_t>(w) * h) {
    y.resize(static_cast<std::size_t>(yStride) * h);
    u.resize(static_cast<std::size_t>(cStride) * h / 2);
    v.resize(u.size());
    for (auto* p : {&y, &u, &v, &copySource}) {
      for (auto& b : *p) b = static_cast<std::uint8_t>(rng());
    }
  }
  std::uint8_t* Frame() {
    return out.data() + (64 - reinterpret_cast<std::uintptr_t>(out.data()) % 64) % 64;
  }
};

void ConversionBench(int w, int h) {
  std::mt19937 rng(1);
  const std::size_t frameBytes = 2 * static_cast<std::size_t>(w) * h;
  SwsContext* sws =
      sws_getContext(w, h, AV_PIX_FMT_YUV420P, w, h, AV_PIX_FMT_YUYV422, SWS_POINT, nullptr, nullptr, nullptr);
  // Warm: one picture again and again. Streaming: pictures in turn, about 200 MB in all.
  const int streamingCount = static_cast<int>(std::max<std::size_t>(2, (200u << 20) / (frameBytes * 7 / 4)));
  for (const int count : {1, streamingCount}) {
    std::vector<Planes> pictures;
    pictures.reserve(count);
    for (int i = 0; i < count; ++i) pictures.emplace_back(w, h, rng);
    const int perRound = std::max(count, static_cast<int>((400u << 20) / frameBytes));
    auto each = [&](auto&& body) {
      return [&pictures, perRound, body] {
        for (int i = 0; i < perRound; ++i) body(pictures[i % pictures.size()]);
      };
    };
    auto ours = each([w, h](Planes& p) {
      ConvertYuv420ToYuy2(p.Frame(), 2 * w, p.y.data(), p.u.data(), p.v.data(), p.yStride - w, p.cStride - w / 2, w,
                          h, 0, 0, 0);
    });
    auto portable = each([w, h](Planes& p) {
      yuy2::ConvertPortable(p.Frame(), 2 * w, p.y.data(), p.u.data(), p.v.data(), p.yStride - w, p.cStride - w / 2, w,
                            h, 0, 0);
    });
    auto copy = each([frameBytes](Planes& p) { std::memcpy(p.Frame(), p.copySource.data(), frameBytes); });
    auto swscale = each([sws, w, h](Planes& p) {
      const std::uint8_t* src[3] = {p.y.data(), p.u.data(), p.v.data()};
      const int srcStride[3] = {p.yStride, p.cStride, p.cStride};
      std::uint8_t* dst[1] = {p.Frame()};
      const int dstStride[1] = {2 * w};
      sws_scale(sws, src, srcStride, 0, h, dst, dstStride);
    });
    const bool streaming = count > 1;
    std::printf("-- yuy2 %dx%d, %s: %d pictures per round over %d distinct\n", w, h, streaming ? "streaming" : "warm",
                perRound, count);
    const auto vsCopy = bench::Alternate(g_rounds, ours, copy);
    std::printf("ours %8.3f ms per picture   memcpy of the %zu output bytes %8.3f ms\n", vsCopy.oursMs / perRound,
                frameBytes, vsCopy.theirsMs / perRound);
    if (streaming) {
      bench::PrintRatio("yuy2 conversion, streaming", "memcpy of the same bytes", vsCopy.ratio, "<= 1.20",
                        vsCopy.ratio <= 1.2);
    } else {
      std::printf("ratio  %-44s vs %-34s %6.3fx\n", "yuy2 conversion, warm", "memcpy of the same bytes", vsCopy.ratio);
    }
    if (sws) {
      const auto vsSws = bench::Alternate(g_rounds, ours, swscale);
      std::printf("ratio  %-44s vs %-34s %6.3fx\n", "yuy2 conversion", "libswscale yuv420p->yuyv422", vsSws.ratio);
    }
    const auto vsPortable = bench::Alternate(std::max(3, g_rounds / 3), ours, portable);
    std::printf("ratio  %-44s vs %-34s %6.3fx\n", "yuy2 conversion", "our portable routine", vsPortable.ratio);
  }
  sws_freeContext(sws);
}

double ProcessCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// libavcodec decoding a stream alone: send every picture, receive every picture. Rounds run the
// stream on (it starts again with a key picture) without flushing: a flush frees the decoder's
// tables and has them allocated and zeroed again in the next round, a cost of the end of a stream,
// not of steady decoding (it weighed 5-8% of a round on the camera stream, unequally on the two
// sides).
struct PlainDecoder {
  ffmpeg::ContextPtr ctx;
  ffmpeg::PacketPtr pkt{av_packet_alloc()};
  ffmpeg::FramePtr out{av_frame_alloc()};
  explicit PlainDecoder(int threads) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    ctx.reset(avcodec_alloc_context3(codec));
    ctx->thread_count = threads;
    ctx->thread_type = FF_THREAD_SLICE;
    avcodec_open2(ctx.get(), codec, nullptr);
  }
  // Every picture that comes out goes to `picture` (may be empty). Packets carry the zero padding
  // libavcodec asks for, added once per stream (in the benchmark's warm-up round, not timed).
  void Decode(const fixtures::EncodedVideo& video, const std::function<void(const AVFrame*)>& picture = {}) {
    if (paddedFor != &video) {
      padded.clear();
      for (const auto& p : video.pictures) {
        padded.push_back(p.data);
        padded.back().resize(p.data.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
      }
      paddedFor = &video;
    }
    auto drain = [&] {
      while (avcodec_receive_frame(ctx.get(), out.get()) == 0) {
        if (picture) picture(out.get());
        av_frame_unref(out.get());
      }
    };
    for (std::size_t i = 0; i < padded.size(); ++i) {
      pkt->data = padded[i].data();
      pkt->size = static_cast<int>(video.pictures[i].data.size());
      avcodec_send_packet(ctx.get(), pkt.get());
      drain();
    }
  }
  std::vector<std::vector<std::uint8_t>> padded;
  const fixtures::EncodedVideo* paddedFor = nullptr;
};

// The wrapper on the same stream, run on the same way (each record's picture comes out with the next
// record, the last one of a round with the first of the next).
void DecodeWithWrapper(H264Decoder& decoder, const fixtures::EncodedVideo& video, std::uint8_t* frame) {
  for (const auto& p : video.pictures) decoder.Decode(p.data, frame);
}

// The wrapper against libavcodec on one 1080p stream, steady decoding.
void SteadyBench(const char* stream, const fixtures::EncodedVideo& encoded) {
  const int pictures = static_cast<int>(encoded.pictures.size());
  std::vector<std::uint8_t> frame(2 * 1920 * 1080);
  H264Decoder decoder(1920, 1080);
  decoder.Open();
  PlainDecoder plain(1);
  const std::string wrapper = std::string("h264 1080p ") + stream + ", decode + yuy2";
  // The row's target: everything the viewer gets from the wrapper (a YUY2 frame) against libavcodec
  // doing the same work: decoding, then the same conversion of each picture into the same frame.
  auto decodeAndConvert = [&] {
    plain.Decode(encoded, [&](const AVFrame* f) {
      ConvertYuv420ToYuy2(frame.data(), 2 * 1920, f->data[0], f->data[1], f->data[2], f->linesize[0] - 1920,
                          f->linesize[1] - 960, 1920, 1080, 0, 0, 0);
    });
  };
  const auto steady = bench::Alternate(g_rounds, [&] { DecodeWithWrapper(decoder, encoded, frame.data()); },
                                       decodeAndConvert);
  std::printf("steady: ours (decode + yuy2) %7.3f ms   libavcodec decode + our yuy2 of it %7.3f ms   per picture; "
              "ours on %d thread(s)\n",
              steady.oursMs / pictures, steady.theirsMs / pictures, decoder.DecodingThreads());
  bench::PrintRatio(wrapper.c_str(), "libavcodec decode + our yuy2 of it", steady.ratio, "<= 1.05",
                    steady.ratio <= 1.05);
  // The same without a frame to write on either side: the wrapper's own cost (frame cutting,
  // copies) apart from the conversion.
  const auto noFrame = bench::Alternate(
      g_rounds, [&] { DecodeWithWrapper(decoder, encoded, nullptr); }, [&] { plain.Decode(encoded); });
  bench::PrintRatio((std::string("h264 1080p ") + stream + ", without yuy2").c_str(),
                    "libavcodec decode alone, 1 thread", noFrame.ratio, "<= 1.05", noFrame.ratio <= 1.05);
  // For information: libavcodec's decoding followed by a copy of each decoded picture's three planes
  // into the frame's bytes, the cheapest write of the picture (no conversion can write it for less).
  const auto copied = bench::Alternate(
      g_rounds, [&] { DecodeWithWrapper(decoder, encoded, frame.data()); },
      [&] {
        plain.Decode(encoded, [&](const AVFrame* f) {
          std::uint8_t* to = frame.data();
          for (int plane = 0; plane < 3; ++plane) {
            const int w = plane ? 960 : 1920, h = plane ? 540 : 1080;
            for (int y = 0; y < h; ++y, to += w) std::memcpy(to, f->data[plane] + y * f->linesize[plane], w);
          }
        });
      });
  std::printf("ratio  %-44s vs %-34s %6.3fx  (information)\n", wrapper.c_str(), "libavcodec decode + copy of picture",
              copied.ratio);
}

void H264Bench(int pictures) {
  const auto open = bench::Alternate(
      g_rounds, [] { H264Decoder decoder(1920, 1080); decoder.Open(); }, [] { PlainDecoder plain(1); });
  std::printf("-- h264 1920x1080, opening\n");
  std::printf("open: ours %7.3f ms   libavcodec (1 thread) %7.3f ms\n", open.oursMs, open.theirsMs);
  std::printf("ratio  %-44s vs %-34s %6.3fx\n", "h264 open, ours", "libavcodec open, 1 thread", open.ratio);

  // The test pattern: smooth ramps and flat colour, cheap to decode (an easy case for the decoder,
  // a hard one for the wrapper, whose conversion weighs the more).
  const auto synthetic = fixtures::EncodeSyntheticVideo(fixtures::VideoCodec::H264, 1920, 1080, pictures, 12);
  if (!synthetic.ok()) {
    std::printf("cannot encode the 1080p stream: %s\n", synthetic.error.c_str());
    return;
  }
  std::printf("-- h264 1920x1080 test pattern, baseline, one slice per picture, %d pictures per round\n", pictures);
  SteadyBench("pattern", synthetic);

  // What a camera sends: texture, motion and sensor noise at a main stream's bit rate.
  constexpr int kFps = 25;
  constexpr std::int64_t kBitRate = 6000000;
  const auto camera = fixtures::EncodeCameraVideo(1920, 1080, pictures, kFps, kBitRate);
  if (!camera.ok()) {
    std::printf("cannot encode the 1080p camera stream: %s\n", camera.error.c_str());
    return;
  }
  std::size_t bytes = 0;
  for (const auto& p : camera.pictures) bytes += p.data.size();
  std::printf("-- h264 1920x1080 camera scene, main profile, one slice per picture, %d pictures per round: "
              "%zu bytes per picture, %.2f Mbit/s at %d pictures/s (asked %.1f)\n",
              pictures, bytes / camera.pictures.size(), 8.0 * bytes / camera.pictures.size() * kFps / 1e6, kFps,
              kBitRate / 1e6);
  SteadyBench("camera", camera);
}

void SlicedBench(int pictures, int slices) {
  const auto encoded =
      fixtures::EncodeSyntheticVideo(fixtures::VideoCodec::H264, 1920, 1080, pictures, 12, 0, slices);
  if (!encoded.ok()) return;
  std::vector<std::uint8_t> frame(2 * 1920 * 1080);
  std::printf("-- h264 1920x1080, %d slices per picture, %d pictures per round\n", slices, pictures);
  H264Decoder decoder(1920, 1080);
  decoder.Open();
  PlainDecoder plain(1);
  double oursCpu = 0, plainCpu = 0;
  std::vector<double> oursCpus, plainCpus;
  const auto r = bench::Alternate(
      g_rounds,
      [&] {
        const double c = ProcessCpuMs();
        DecodeWithWrapper(decoder, encoded, frame.data());
        oursCpus.push_back(ProcessCpuMs() - c);
      },
      [&] {
        const double c = ProcessCpuMs();
        plain.Decode(encoded);
        plainCpus.push_back(ProcessCpuMs() - c);
      });
  oursCpu = bench::Median(oursCpus);
  plainCpu = bench::Median(plainCpus);
  std::printf("ours on %d slice threads: wall %7.3f ms, processor %7.3f ms per picture;"
              "  libavcodec 1 thread: wall %7.3f ms, processor %7.3f ms\n",
              decoder.DecodingThreads(), r.oursMs / pictures, oursCpu / pictures, r.theirsMs / pictures,
              plainCpu / pictures);
  std::printf("ratio  %-44s vs %-34s %6.3fx\n", "h264 sliced 1080p wrapper, wall", "libavcodec decode alone, 1 thread",
              r.ratio);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) g_rounds = std::max(1, std::atoi(argv[1]));
  av_log_set_level(AV_LOG_ERROR);
  std::printf("decoding_bench: %d alternating rounds per comparison, medians\n", g_rounds);
  const std::string only = argc > 2 ? argv[2] : "";
  if (only.empty() || only == "yuy2") {
    ConversionBench(704, 576);
    ConversionBench(1920, 1080);
  }
  if (only.empty() || only == "h264") {
    H264Bench(60);
    SlicedBench(60, 4);
  }
  return 0;
}
