// mpeg4_decode_bench [pictures [size]]: the codec library's MPEG-4 decoder (decoding plus conversion into
// a Yuy2Frame, as the viewer asks for it) against `ffmpeg -threads 1` decoding the same stream, at
// CIF, D1 and 720p. Streams come from libavcodec's mpeg4 encoder at quantiser 3, a key picture
// every 12, no B-pictures, of two scenes: a textured picture panning (every macroblock moves) and
// the same picture still with one object moving (most macroblocks not coded, as a fixed camera
// sends). Prints pictures per second of both and their ratio (above 1: ours is faster). Target:
// at least FFmpeg's speed.
#include <unistd.h>

#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "decoding/dsp/dsp_table.h"
#include "decoding/mp4codec/codec_library.h"
#include "bench/decoding/mpeg4_decode_timing.h"
#include "decoding/mp4codec/tests/mpeg4_test_streams.h"

namespace {

using namespace dvr;
namespace fs = std::filesystem;

// CPU seconds ffmpeg reports for decoding the file with one thread (`-benchmark`), or -1.
double FfmpegSeconds(const fs::path& file, const char* outputFormat) {
  const std::string cmd = "ffmpeg -hide_banner -nostdin -benchmark -threads 1 -f m4v -i '" + file.string() +
                          "' -threads 1 " + outputFormat + " -f null - 2>&1";
  FILE* pipe = ::popen(cmd.c_str(), "r");
  if (!pipe) return -1;
  char line[1024];
  double utime = -1, stime = 0;
  while (std::fgets(line, sizeof line, pipe)) {
    if (const char* at = std::strstr(line, "bench: utime=")) {
      utime = std::atof(at + 13);
      if (const char* s = std::strstr(line, "stime=")) stime = std::atof(s + 6);
    }
  }
  ::pclose(pipe);
  return utime < 0 ? -1 : utime + stime;
}

}  // namespace

int main(int argc, char** argv) {
  const int pictures = argc > 1 ? std::atoi(argv[1]) : 300;
  const fs::path dir = fs::temp_directory_path() / ("dvr-mpeg4-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  struct Size {
    const char* name;
    int width, height;
  };
  struct Scene {
    const char* name;
    int speed;
  };
  std::printf("%-6s %-7s %10s %14s %14s %8s %16s %8s\n", "size", "scene", "pictures", "ours pic/s", "ffmpeg pic/s",
              "ratio", "ffmpeg+yuy2 p/s", "ratio");
  for (const Size size : {Size{"CIF", 352, 288}, Size{"D1", 720, 576}, Size{"720p", 1280, 720}}) {
    if (argc > 2 && std::string(argv[2]) != size.name) continue;
    for (const Scene scene : {Scene{"panning", 2}, Scene{"still", 0}}) {
      mp4test::EncodeOptions o;
      o.width = size.width;
      o.height = size.height;
      o.count = pictures;
      o.quantiser = 3;
      o.keyInterval = 12;
      o.speed = scene.speed;
      const mp4test::Stream s = mp4test::EncodeMpeg4(o);
      if (!s.error.empty()) {
        std::fprintf(stderr, "%s\n", s.error.c_str());
        return 1;
      }
      const fs::path file = dir / (std::string(size.name) + "-" + scene.name + ".m4v");
      {
        std::ofstream out(file, std::ios::binary);
        for (const auto& p : s.packets)
          out.write(reinterpret_cast<const char*>(p.data()), static_cast<std::streamsize>(p.size()));
      }
      const double ours = bench::Mpeg4DecodeSeconds(s, 5);
      double ffmpeg = 1e30, ffmpegYuy2 = 1e30;
      for (int r = 0; r < 3; ++r) {
        ffmpeg = std::min(ffmpeg, FfmpegSeconds(file, ""));
        ffmpegYuy2 = std::min(ffmpegYuy2, FfmpegSeconds(file, "-pix_fmt yuyv422"));
      }
      const double n = static_cast<double>(s.packets.size());
      std::printf("%-6s %-7s %10zu %14.0f %14.0f %8.2f %16.0f %8.2f\n", size.name, scene.name, s.packets.size(),
                  n / ours, n / ffmpeg, ffmpeg / ours, n / ffmpegYuy2, ffmpegYuy2 / ours);
    }
  }
  fs::remove_all(dir);
  return 0;
}
