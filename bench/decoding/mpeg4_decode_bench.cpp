// mpeg4_decode_bench [pictures [size [scene]]]: the codec library's MPEG-4 decoder (decoding plus
// conversion into a Yuy2Frame, as the viewer asks for it) against libavcodec's mpeg4 decoder on one
// thread decoding the same stream in this process (decoding alone, no conversion), at CIF, D1, 720p
// and 1920 x 1088. Streams come from libavcodec's mpeg4 encoder at quantiser 3, a key picture every
// 12, no B-pictures, of three scenes: a textured picture panning (every macroblock moves), the same
// picture still with one object moving (most macroblocks not coded, as a fixed camera sends a quiet
// scene), and a fixed camera's busy scene (fixtures' CameraPicture: fine texture, movers and fresh
// sensor noise in every picture, so nearly every block carries many coefficients).
//
// Rounds alternate ours and libavcodec's (thread CPU time, so a busy machine's waits do not count);
// each line prints the medians in pictures per second and the median of the pair-by-pair ratios
// ours / libavcodec's (below 1: ours is faster). Targets: the busy camera scene at most 0.9, the
// others at most 1.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "bench/common/side_by_side.h"
#include "bench/decoding/mpeg4_decode_timing.h"
#include "decoding/mp4codec/tests/mpeg4_test_streams.h"
#include "tools/fixtures/synthetic_media.h"

namespace {

using namespace dvr;

// libavcodec's mpeg4 decoder on one thread, its packets made once.
class Anchor {
 public:
  explicit Anchor(const mp4test::Stream& s) {
    for (const auto& bytes : s.packets) {
      AVPacket* p = av_packet_alloc();
      av_new_packet(p, static_cast<int>(bytes.size()));
      std::memcpy(p->data, bytes.data(), bytes.size());
      packets_.push_back(p);
    }
    frame_ = av_frame_alloc();
  }
  ~Anchor() {
    for (AVPacket* p : packets_) av_packet_free(&p);
    av_frame_free(&frame_);
  }
  Anchor(const Anchor&) = delete;
  Anchor& operator=(const Anchor&) = delete;

  // Thread CPU seconds of decoding every packet (open not counted); the pictures put out in `count`.
  double Seconds(int* count) {
    AVCodecContext* c = avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_MPEG4));
    c->thread_count = 1;
    *count = 0;
    if (avcodec_open2(c, c->codec, nullptr) < 0) {
      avcodec_free_context(&c);
      return -1;
    }
    const auto take = [&] {
      while (avcodec_receive_frame(c, frame_) == 0) {
        ++*count;
        av_frame_unref(frame_);
      }
    };
    const double start = bench::ThreadCpuSeconds();
    for (AVPacket* p : packets_) {
      avcodec_send_packet(c, p);
      take();
    }
    avcodec_send_packet(c, nullptr);
    take();
    const double seconds = bench::ThreadCpuSeconds() - start;
    avcodec_free_context(&c);
    return seconds;
  }

 private:
  std::vector<AVPacket*> packets_;
  AVFrame* frame_ = nullptr;
};

struct Size {
  const char* name;
  int width, height;
};

struct Scene {
  const char* name;
  int speed;      // of the panning test picture; unused by the camera
  bool camera;
  double target;  // the ratio ours / libavcodec's to reach at most
};

}  // namespace

int main(int argc, char** argv) {
  const int pictures = argc > 1 ? std::atoi(argv[1]) : 300;
  const std::string onlySize = argc > 2 ? argv[2] : "";
  const std::string onlyScene = argc > 3 ? argv[3] : "";
  constexpr int kRounds = 7;
  std::printf("%-6s %-7s %9s %11s %12s %12s %9s\n", "size", "scene", "pictures", "bytes/pic", "ours pic/s", "lavc pic/s",
              "ours/lavc");
  for (const Size size : {Size{"CIF", 352, 288}, Size{"D1", 720, 576}, Size{"720p", 1280, 720},
                          Size{"1088", 1920, 1088}}) {
    if (!onlySize.empty() && onlySize != size.name) continue;
    for (const Scene scene : {Scene{"panning", 2, false, 1.0}, Scene{"still", 0, false, 1.0},
                              Scene{"camera", 0, true, 0.9}}) {
      if (!onlyScene.empty() && onlyScene != scene.name) continue;
      mp4test::EncodeOptions o;
      o.width = size.width;
      o.height = size.height;
      o.count = pictures;
      o.quantiser = 3;
      o.keyInterval = 12;
      o.speed = scene.speed;
      if (scene.camera)
        o.source = [&](int index, mp4test::Bytes& y, mp4test::Bytes& u, mp4test::Bytes& v) {
          fixtures::I420Picture p = fixtures::CameraPicture(size.width, size.height, index);
          y = std::move(p.y);
          u = std::move(p.u);
          v = std::move(p.v);
        };
      const mp4test::Stream s = mp4test::EncodeMpeg4(o);
      if (!s.error.empty()) {
        std::fprintf(stderr, "%s\n", s.error.c_str());
        return 1;
      }
      Anchor anchor(s);
      int anchorPictures = 0;
      bool failed = false;
      std::vector<double> ours, theirs, ratios;
      for (int round = 0; round <= kRounds; ++round) {
        const double a = bench::Mpeg4DecodeSeconds(s, 1);
        const double b = anchor.Seconds(&anchorPictures);
        if (a <= 0 || b <= 0) failed = true;
        if (round == 0) continue;  // warm-up
        ours.push_back(a);
        theirs.push_back(b);
        ratios.push_back(a / b);
      }
      if (failed || anchorPictures != static_cast<int>(s.packets.size())) {
        std::fprintf(stderr, "%s %s: a decoder failed\n", size.name, scene.name);
        return 1;
      }
      const double n = static_cast<double>(s.packets.size());
      double bytes = 0;
      for (const auto& p : s.packets) bytes += static_cast<double>(p.size());
      const double ratio = bench::Median(ratios);
      std::printf("%-6s %-7s %9zu %11.0f %12.0f %12.0f %9.3f\n", size.name, scene.name, s.packets.size(), bytes / n,
                  n / bench::Median(ours), n / bench::Median(theirs), ratio);
      const std::string what = std::string("MPEG-4 decode+YUY2 ") + size.name + " " + scene.name + " q3";
      bench::PrintRatio(what.c_str(), "libavcodec mpeg4, 1 thread", ratio, scene.camera ? "<= 0.90" : "<= 1.00",
                        ratio <= scene.target);
      std::fflush(stdout);
    }
  }
  return 0;
}
