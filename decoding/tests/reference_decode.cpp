/*
 * Produces the pictures other decoders are measured against: ReferenceDecode feeds whole-picture
 * packets to libavcodec, collects every frame it yields, and turns each into YUY2 with
 * RepackToYuy2. PsnrDb scores two such pictures byte by byte, and MismatchInOrder uses it to check
 * that shown pictures match the reference one for one, in order.
 */
#include "decoding/tests/reference_decode.h"

#include <cmath>
#include <memory>

#include "decoding/ffmpeg_handles.h"

namespace dvr::testing_support {

// Chroma rows are read at r / 2, as 4:2:0 needs. Output rows are packed at 2 x width, whatever the
// frame's linesize. With an odd width the last column is never written and stays zero.
Picture RepackToYuy2(const AVFrame& f) {
  Picture out(2 * static_cast<std::size_t>(f.width) * f.height);
  for (int r = 0; r < f.height; ++r) {
    const std::uint8_t* y = f.data[0] + static_cast<std::ptrdiff_t>(r) * f.linesize[0];
    const std::uint8_t* u = f.data[1] + static_cast<std::ptrdiff_t>(r / 2) * f.linesize[1];
    const std::uint8_t* v = f.data[2] + static_cast<std::ptrdiff_t>(r / 2) * f.linesize[2];
    std::uint8_t* o = out.data() + 2 * static_cast<std::size_t>(f.width) * r;
    for (int x = 0; x + 1 < f.width; x += 2) {
      o[2 * x] = y[x];
      o[2 * x + 1] = u[x / 2];
      o[2 * x + 2] = y[x + 1];
      o[2 * x + 3] = v[x / 2];
    }
  }
  return out;
}

std::vector<Picture> ReferenceDecode(AVCodecID id, const std::vector<std::vector<std::uint8_t>>& packets,
                                     const std::vector<std::uint8_t>& extradata) {
  std::vector<Picture> pictures;
  const AVCodec* codec = avcodec_find_decoder(id);
  if (!codec) return pictures;
  ffmpeg::ContextPtr ctx(avcodec_alloc_context3(codec));
  if (!extradata.empty()) {
    // libavcodec reads past the end of extradata, so it gets AV_INPUT_BUFFER_PADDING_SIZE zeroed
    // bytes more than it holds.
    ctx->extradata = static_cast<std::uint8_t*>(av_mallocz(extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    std::copy(extradata.begin(), extradata.end(), ctx->extradata);
    ctx->extradata_size = static_cast<int>(extradata.size());
  }
  ctx->thread_count = 1;
  if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return pictures;
  ffmpeg::PacketPtr pkt(av_packet_alloc());
  ffmpeg::FramePtr frame(av_frame_alloc());
  // Takes every frame ready now; any other result, such as needing more input or end of stream,
  // ends the loop.
  auto drain = [&] {
    while (avcodec_receive_frame(ctx.get(), frame.get()) == 0) {
      pictures.push_back(RepackToYuy2(*frame));
      av_frame_unref(frame.get());
    }
  };
  for (const auto& p : packets) {
    // If a packet cannot be allocated, decoding stops and the pictures so far are returned.
    if (av_new_packet(pkt.get(), static_cast<int>(p.size())) < 0) break;
    std::copy(p.begin(), p.end(), pkt->data);
    avcodec_send_packet(ctx.get(), pkt.get());
    av_packet_unref(pkt.get());
    drain();
  }
  // A null packet starts draining, so frames libavcodec still holds, such as a reference held back
  // for B-pictures, come out.
  avcodec_send_packet(ctx.get(), nullptr);
  drain();
  return pictures;
}

double PsnrDb(const Picture& a, const Picture& b) {
  // Sizes that differ, or empty pictures, score 0, so any dB threshold fails.
  if (a.size() != b.size() || a.empty()) return 0;
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const double d = double(a[i]) - double(b[i]);
    sum += d * d;
  }
  // Identical pictures would give log of infinity, so they score 99 instead. If every byte is off
  // by 1, the score is 10 log10(65025) ≈ 48.1 dB.
  if (sum == 0) return 99.0;
  return 10 * std::log10(255.0 * 255.0 * a.size() / sum);
}

std::string MismatchInOrder(const std::vector<Picture>& shown, const std::vector<Picture>& reference, double minDb) {
  if (shown.size() != reference.size()) {
    return std::to_string(shown.size()) + " pictures shown for " + std::to_string(reference.size());
  }
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const double db = PsnrDb(shown[i], reference[i]);
    // The score must be strictly above that against each neighbour, so a picture equal to both
    // neighbours is not counted as its own.
    const bool closest = (i == 0 || db > PsnrDb(shown[i], reference[i - 1])) &&
                         (i + 1 == reference.size() || db > PsnrDb(shown[i], reference[i + 1]));
    if (db < minDb || !closest) {
      return "picture " + std::to_string(i) + " is not the stream's picture " + std::to_string(i) + " (" +
             std::to_string(db) + " dB from it)";
    }
  }
  return {};
}

}  // namespace dvr::testing_support
