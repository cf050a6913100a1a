// Timing the codec library's MPEG-4 decoder for the benchmarks that compare against it: thread CPU
// time (a busy machine's waits for the processor do not count) of the best of several rounds.
#pragma once

#include <ctime>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "decoding/dsp/dsp_table.h"
#include "decoding/mp4codec/codec_library.h"
#include "decoding/mp4codec/tests/mpeg4_test_streams.h"

namespace dvr::bench {

inline double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Best thread CPU seconds of `rounds` decodes of the stream into a Yuy2Frame (open not counted);
// -1 when the decoder does not open.
inline double Mpeg4DecodeSeconds(const mp4test::Stream& s, int rounds) {
  std::vector<std::uint8_t> frame(2 * static_cast<std::size_t>(s.width) * s.height);
  double best = 1e30;
  for (int r = 0; r < rounds; ++r) {
    InitDspTable(0);
    RegisterAllCodecs();
    CodecContext context = DecoderCodecContext();
    if (OpenCodec(&context) != kCodecOk) return -1;
    const double start = ThreadCpuSeconds();
    for (const auto& packet : s.packets) {
      const std::uint8_t* data = packet.data();
      int size = static_cast<int>(packet.size());
      while (size > 0) {
        CodecPicture picture{};
        picture.type = PictureType::Yuy2;
        picture.planes[0] = frame.data();
        picture.strides[0] = 2 * s.width;
        int used = 0;
        const int result = DecodeVideo(&context, &picture, &used, data, size);
        if (result <= 0 || used <= 0) break;
        data += used;
        size -= used;
      }
    }
    best = std::min(best, ThreadCpuSeconds() - start);
    CloseCodec(&context);
  }
  return best;
}

}  // namespace dvr::bench
