// Our samples against libavcodec's G.726 decoder at 32 kbit/s (the same algorithm as G.721) with the
// codes packed low nibble first, as the recorder stores them.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "decoding/ffmpeg_handles.h"
#include "decoding/g721/g721.h"

namespace dvr {
namespace {

using ffmpeg::ContextPtr;
using ffmpeg::FramePtr;
using ffmpeg::PacketPtr;

std::vector<std::int16_t> FfmpegDecode(const std::vector<std::uint8_t>& bytes) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_ADPCM_G726LE);
  EXPECT_NE(codec, nullptr);
  if (!codec) return {};
  ContextPtr ctx(avcodec_alloc_context3(codec));
  ctx->sample_rate = 8000;
  av_channel_layout_default(&ctx->ch_layout, 1);
  ctx->bits_per_coded_sample = 4;
  EXPECT_EQ(avcodec_open2(ctx.get(), codec, nullptr), 0);
  PacketPtr pkt(av_packet_alloc());
  FramePtr frame(av_frame_alloc());
  std::vector<std::int16_t> out;
  auto drain = [&] {
    while (avcodec_receive_frame(ctx.get(), frame.get()) == 0) {
      const auto* s = reinterpret_cast<const std::int16_t*>(frame->data[0]);
      out.insert(out.end(), s, s + frame->nb_samples);
    }
  };
  for (std::size_t at = 0; at < bytes.size(); at += 512) {
    const std::size_t n = std::min<std::size_t>(512, bytes.size() - at);
    EXPECT_EQ(av_new_packet(pkt.get(), static_cast<int>(n)), 0);
    std::copy(bytes.begin() + at, bytes.begin() + at + n, pkt->data);
    EXPECT_EQ(avcodec_send_packet(ctx.get(), pkt.get()), 0);
    av_packet_unref(pkt.get());
    drain();
  }
  avcodec_send_packet(ctx.get(), nullptr);
  drain();
  return out;
}

std::vector<std::int16_t> OurDecode(const std::vector<std::uint8_t>& bytes, G721State state) {
  std::vector<std::int16_t> out;
  for (std::uint8_t b : bytes) {
    out.push_back(static_cast<std::int16_t>(DecodeG721Sample(b & 15, kG721OutputLinear, &state)));
    out.push_back(static_cast<std::int16_t>(DecodeG721Sample(b >> 4, kG721OutputLinear, &state)));
  }
  return out;
}

// libavcodec's G.726 decoder mixes the fast and slow scale factors with a rounding of its own (it
// keeps the fractional bits of the slow factor), where the Recommendation truncates the slow factor
// first. While the speed control stays in its fast mode the mix is the fast factor alone and the two
// decoders agree sample for sample; elsewhere they drift apart by small amounts.
TEST(G721VersusFfmpeg, SameSamplesWhileAdaptationIsFast) {
  // Small codes only (magnitudes 0..2) from the reset state: the speed control stays fast.
  std::mt19937 rng(2);
  std::vector<std::uint8_t> bytes(512 * 8);
  const int small[] = {0, 1, 2, 13, 14, 15};
  for (auto& b : bytes) b = static_cast<std::uint8_t>(small[rng() % 6] | (small[rng() % 6] << 4));
  const auto theirs = FfmpegDecode(bytes);
  const auto ours = OurDecode(bytes, G721ResetState());
  ASSERT_EQ(ours.size(), theirs.size());
  for (std::size_t i = 0; i < ours.size(); ++i) ASSERT_EQ(ours[i], theirs[i]) << "sample " << i;
}

double SnrDb(const std::vector<std::int16_t>& reference, const std::vector<std::int16_t>& test) {
  double signal = 0;
  double noise = 0;
  for (std::size_t i = 0; i < reference.size(); ++i) {
    signal += double(reference[i]) * reference[i];
    noise += double(test[i] - reference[i]) * (test[i] - reference[i]);
  }
  return 10 * std::log10(signal / std::max(noise, 1.0));
}

TEST(G721VersusFfmpeg, EncodedSignalDecodesLikeLibavcodec) {
  // Tones and noise through libavcodec's own encoder, 16 blocks of 1,024 samples.
  std::mt19937 rng(3);
  std::vector<std::int16_t> source(1024 * 16);
  for (std::size_t t = 0; t < source.size(); ++t) {
    source[t] = static_cast<std::int16_t>(9000 * std::sin(t * 0.05) + 5000 * std::sin(t * 0.31) +
                                          static_cast<int>(rng() % 2000) - 1000);
  }
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_ADPCM_G726LE);
  ASSERT_NE(codec, nullptr);
  ContextPtr ctx(avcodec_alloc_context3(codec));
  ctx->sample_rate = 8000;
  ctx->bit_rate = 32000;
  ctx->sample_fmt = AV_SAMPLE_FMT_S16;
  av_channel_layout_default(&ctx->ch_layout, 1);
  ASSERT_EQ(avcodec_open2(ctx.get(), codec, nullptr), 0);
  FramePtr frame(av_frame_alloc());
  PacketPtr pkt(av_packet_alloc());
  std::vector<std::uint8_t> bytes;
  const int chunk = ctx->frame_size > 0 ? ctx->frame_size : 1024;
  for (std::size_t at = 0; at + chunk <= source.size(); at += chunk) {
    frame->nb_samples = chunk;
    frame->format = AV_SAMPLE_FMT_S16;
    ASSERT_EQ(av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout), 0);
    ASSERT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
    std::copy_n(source.begin() + at, chunk, reinterpret_cast<std::int16_t*>(frame->data[0]));
    ASSERT_EQ(avcodec_send_frame(ctx.get(), frame.get()), 0);
    av_frame_unref(frame.get());
    while (avcodec_receive_packet(ctx.get(), pkt.get()) == 0) {
      bytes.insert(bytes.end(), pkt->data, pkt->data + pkt->size);
      av_packet_unref(pkt.get());
    }
  }
  ASSERT_GE(bytes.size(), 512u * 8);

  const auto theirs = FfmpegDecode(bytes);
  const auto ours = OurDecode(bytes, G721ResetState());
  ASSERT_EQ(ours.size(), theirs.size());
  source.resize(ours.size());
  // The signal comes through (a broken table or sign gives noise), and close to libavcodec's decode.
  EXPECT_GT(SnrDb(source, ours), 20.0);
  EXPECT_GT(SnrDb(theirs, ours), 20.0);
}

}  // namespace
}  // namespace dvr
