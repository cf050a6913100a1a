// compact_decode_bench [pictures]: the compact stream decoder (registry type 2, decoding plus the
// Yuy2Frame it writes) beside the codec library's MPEG-4 decoder at CIF, both on one thread, in
// pictures per second of thread CPU time. The compact stream is the compact writer's moving test
// sequence (an intra picture every 12); the MPEG-4 stream is libavcodec's mpeg4 encoder at
// quantiser 3 with a key picture every 12. Also prints the share of one core that 36 panes at
// 25 pictures per second take with the compact decoder (target: well under 0.5). Then the compact
// decoder alone on a still scene: the same intra pictures, and between them predicted pictures in
// which only a small moving object is coded (as a fixed camera sends).
// The MPEG-4 column is information only, not an anchor: another codec on another stream, so its
// ratio compares no like work. The one figure with a target is the 36-pane core share.
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "decoding/compact/testing/compact_stream_writer.h"
#include "decoding/compact_video_decoder.h"
#include "decoding/decoder_registry.h"
#include "decoding/dsp/dsp_table.h"
#include "decoding/mp4codec/codec_library.h"
#include "bench/decoding/mpeg4_decode_timing.h"
#include "decoding/mp4codec/tests/mpeg4_test_streams.h"

namespace {

using namespace dvr;

double CompactSeconds(const std::vector<compactwriter::Bytes>& pictures, int width, int height, int rounds) {
  std::vector<std::uint8_t> frame(2 * static_cast<std::size_t>(width) * height);
  double best = 1e30;
  for (int r = 0; r < rounds; ++r) {
    CompactDecoder decoder(width, height);
    if (!decoder.Open()) return -1;
    const double start = bench::ThreadCpuSeconds();
    for (const auto& p : pictures) decoder.Decode(p, frame.data());
    best = std::min(best, bench::ThreadCpuSeconds() - start);
  }
  return best;
}

// Picture `index` of the still scene: the moving sequence's intra pictures; between them, every
// macroblock not coded but for a 2 x 2 macroblock object that moves on one macroblock a picture.
compactwriter::Bytes StillCompactPicture(int width, int height, int index, int keyInterval) {
  if (index % keyInterval == 0) return compactwriter::SyntheticCompactPicture(width, height, index, keyInterval);
  const int mbw = width / 16, count = mbw * (height / 16);
  compactwriter::Macroblock notCoded;
  notCoded.mode = -1;
  compactwriter::Picture p = compactwriter::Uniform(true, 1, count, notCoded);
  const int at = index % (count - mbw - 1);
  for (const int m : {at, at + 1, at + mbw, at + mbw + 1}) {
    compactwriter::Macroblock& mb = p.macroblocks[static_cast<std::size_t>(m)];
    mb.mode = 0;
    mb.vectors[0] = {2, 0};
    mb.blocks[0].coefficients = {compactwriter::Coefficient{0, 3}};
  }
  return compactwriter::WritePicture(p);
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 300;
  const int width = 352, height = 288;
  InitVideoDecoding();
  std::vector<compactwriter::Bytes> compact;
  std::size_t compactBytes = 0;
  for (int i = 0; i < count; ++i) {
    compact.push_back(compactwriter::SyntheticCompactPicture(width, height, i, 12));
    compactBytes += compact.back().size();
  }
  mp4test::EncodeOptions o;
  o.width = width;
  o.height = height;
  o.count = count;
  o.quantiser = 3;
  o.keyInterval = 12;
  o.speed = 2;
  const mp4test::Stream s = mp4test::EncodeMpeg4(o);
  if (!s.error.empty()) {
    std::fprintf(stderr, "%s\n", s.error.c_str());
    return 1;
  }
  std::size_t mpeg4Bytes = 0;
  for (const auto& p : s.packets) mpeg4Bytes += p.size();
  const double compactSeconds = CompactSeconds(compact, width, height, 5);
  const double mpeg4Seconds = bench::Mpeg4DecodeSeconds(s, 5);
  const double n = count;
  std::printf("%-6s %10s %16s %16s %8s %20s\n", "size", "pictures", "compact pic/s", "mpeg4 pic/s", "ratio*",
              "36x25 fps core share");
  std::printf("%-6s %10d %16.0f %16.0f %8.2f %20.3f\n", "CIF", count, n / compactSeconds,
              static_cast<double>(s.packets.size()) / mpeg4Seconds,
              (static_cast<double>(s.packets.size()) / mpeg4Seconds) > 0
                  ? (n / compactSeconds) / (static_cast<double>(s.packets.size()) / mpeg4Seconds)
                  : 0.0,
              36.0 * 25.0 / (n / compactSeconds));
  std::printf("* information only: the MPEG-4 decoder decodes another codec's stream, not the same work\n");
  std::printf("bytes per picture: compact %.0f, mpeg4 %.0f\n", compactBytes / n,
              static_cast<double>(mpeg4Bytes) / static_cast<double>(s.packets.size()));
  std::vector<compactwriter::Bytes> still;
  for (int i = 0; i < count; ++i) still.push_back(StillCompactPicture(width, height, i, 12));
  const double stillSeconds = CompactSeconds(still, width, height, 5);
  std::printf("%-6s %10d %16.0f %16s %8s %20.3f   (still scene)\n", "CIF", count, n / stillSeconds, "", "",
              36.0 * 25.0 / (n / stillSeconds));
  return 0;
}
