// g721_bench: our G.721 decoder against libavcodec's G.726 decoder at 32 kbit/s (adpcm_g726le, the
// same algorithm) on the same codes: libavcodec's own encoding of a speech-like signal, fed in the
// recorder's 512-byte audio blocks to both. Alternating rounds, medians, a ratio line.
// Target: ours at least as fast (ratio of times at most 1).
// Usage: g721_bench [rounds]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "bench/common/side_by_side.h"
#include "decoding/ffmpeg_handles.h"
#include "decoding/g721/g721.h"

namespace {

using namespace dvr;
constexpr int kBlock = 512;  // bytes of codes per audio record

ffmpeg::ContextPtr OpenG726(bool encoder) {
  const AVCodec* codec = encoder ? avcodec_find_encoder(AV_CODEC_ID_ADPCM_G726LE)
                                 : avcodec_find_decoder(AV_CODEC_ID_ADPCM_G726LE);
  if (!codec) return nullptr;
  ffmpeg::ContextPtr ctx(avcodec_alloc_context3(codec));
  ctx->sample_rate = 8000;
  ctx->bit_rate = 32000;
  ctx->bits_per_coded_sample = 4;
  ctx->sample_fmt = AV_SAMPLE_FMT_S16;
  av_channel_layout_default(&ctx->ch_layout, 1);
  if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return nullptr;
  return ctx;
}

// Speech-like test signal: a few drifting tones under noise, loudness rising and falling.
std::vector<std::uint8_t> EncodedCodes(std::size_t samples) {
  std::vector<std::uint8_t> bytes;
  auto ctx = OpenG726(true);
  if (!ctx) return bytes;
  std::mt19937 rng(1);
  std::normal_distribution<double> noise(0, 600);
  ffmpeg::FramePtr frame(av_frame_alloc());
  ffmpeg::PacketPtr pkt(av_packet_alloc());
  const int chunk = ctx->frame_size > 0 ? ctx->frame_size : 1024;
  for (std::size_t at = 0; at < samples; at += chunk) {
    frame->nb_samples = chunk;
    frame->format = AV_SAMPLE_FMT_S16;
    av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout);
    if (av_frame_get_buffer(frame.get(), 0) < 0) return {};
    auto* s = reinterpret_cast<std::int16_t*>(frame->data[0]);
    for (int i = 0; i < chunk; ++i) {
      const double t = static_cast<double>(at + i) / 8000;
      const double level = 0.6 + 0.4 * std::sin(t * 1.3);
      const double v = level * (7000 * std::sin(2 * M_PI * (300 + 40 * std::sin(t)) * t) +
                                3000 * std::sin(2 * M_PI * 1250 * t)) + noise(rng);
      s[i] = static_cast<std::int16_t>(std::clamp(v, -32768.0, 32767.0));
    }
    avcodec_send_frame(ctx.get(), frame.get());
    av_frame_unref(frame.get());
    while (avcodec_receive_packet(ctx.get(), pkt.get()) == 0) {
      bytes.insert(bytes.end(), pkt->data, pkt->data + pkt->size);
      av_packet_unref(pkt.get());
    }
  }
  bytes.resize(bytes.size() / kBlock * kBlock);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  av_log_set_level(AV_LOG_ERROR);
  const std::vector<std::uint8_t> codes = EncodedCodes(2'000'000);
  if (codes.empty()) {
    std::printf("libavcodec has no G.726 encoder or decoder\n");
    return 1;
  }
  const double samples = 2.0 * codes.size();

  std::vector<std::int16_t> ours(2 * kBlock);
  G721State state{};
  long long sink = 0;
  auto decodeOurs = [&] {
    for (std::size_t at = 0; at < codes.size(); at += kBlock) {
      DecodeG721Block(codes.data() + at, kBlock, ours.data(), &state);
      sink += ours[0];
    }
  };

  // The anchor's open is timed apart from its steady decoding.
  ffmpeg::ContextPtr ctx;
  const double openMs = bench::TimeMs([&] { ctx = OpenG726(false); });
  if (!ctx) {
    std::printf("libavcodec's G.726 decoder does not open\n");
    return 1;
  }
  ffmpeg::PacketPtr pkt(av_packet_alloc());
  ffmpeg::FramePtr frame(av_frame_alloc());
  auto decodeTheirs = [&] {
    for (std::size_t at = 0; at < codes.size(); at += kBlock) {
      pkt->data = const_cast<std::uint8_t*>(codes.data() + at);
      pkt->size = kBlock;
      avcodec_send_packet(ctx.get(), pkt.get());
      while (avcodec_receive_frame(ctx.get(), frame.get()) == 0) {
        sink += reinterpret_cast<const std::int16_t*>(frame->data[0])[0];
        av_frame_unref(frame.get());
      }
    }
  };

  const bench::SideBySide r = bench::Alternate(rounds, decodeOurs, decodeTheirs);
  std::printf("g721 %.0f samples, %d rounds (medians)  ours %.1f M samples/s  libavcodec adpcm_g726le %.1f M samples/s"
              "  (its open %.3f ms)  [%lld]\n",
              samples, rounds, samples / r.oursMs / 1000, samples / r.theirsMs / 1000, openMs, sink & 1);
  bench::PrintRatio("G.721 decoding time, ours", "libavcodec adpcm_g726le", r.ratio, "<= 1.00", r.ratio <= 1.0);
  return 0;
}
