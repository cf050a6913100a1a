// mpeg4_encode_bench [pictures] [q]: the codec library's MPEG-4 encoder against FFmpeg's mpeg4
// encoder (`ffmpeg -threads 1 -c:v mpeg4`, same fixed quantiser, no B-pictures, the same key
// interval) on the same moving test pictures at CIF and D1. Prints pictures per second of both,
// their ratio (above 1: ours is faster) and both streams' PSNR against the source, so speed is
// never bought with quality unseen.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "decoding/mp4codec/codec_library.h"
#include "decoding/mp4codec/mpeg4_encoder.h"
#include "decoding/mp4codec/tests/mpeg4_test_streams.h"

namespace {

using namespace dvr;
namespace fs = std::filesystem;

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// CPU seconds ffmpeg reports (`-benchmark`), or -1.
double RunFfmpeg(const std::string& args) {
  const std::string cmd = "ffmpeg -hide_banner -nostdin -benchmark " + args + " 2>&1";
  FILE* pipe = ::popen(cmd.c_str(), "r");
  if (!pipe) return -1;
  char line[1024];
  double utime = -1, stime = 0;
  while (std::fgets(line, sizeof line, pipe))
    if (const char* at = std::strstr(line, "bench: utime=")) {
      utime = std::atof(at + 13);
      if (const char* s = std::strstr(line, "stime=")) stime = std::atof(s + 6);
    }
  ::pclose(pipe);
  return utime < 0 ? -1 : utime + stime;
}

double Psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  const std::size_t n = std::min(a.size(), b.size());
  double sse = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double d = double(a[i]) - double(b[i]);
    sse += d * d;
  }
  return n == 0 || sse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * double(n) / sse);
}

void Bench(int w, int h, int count, int q, const fs::path& dir) {
  // Source pictures, as one raw I420 file for FFmpeg.
  std::vector<std::uint8_t> raw;
  const std::size_t picture = std::size_t(w) * h * 3 / 2;
  raw.reserve(picture * count);
  for (int i = 0; i < count; ++i) {
    mp4test::Bytes y, u, v;
    mp4test::TestPicture(w, h, i, 2, y, u, v);
    raw.insert(raw.end(), y.begin(), y.end());
    raw.insert(raw.end(), u.begin(), u.end());
    raw.insert(raw.end(), v.begin(), v.end());
  }
  const fs::path rawFile = dir / "src.yuv", ffOut = dir / "ff.m4v", ffDec = dir / "ff.yuv";
  std::ofstream(rawFile, std::ios::binary).write(reinterpret_cast<const char*>(raw.data()), std::streamsize(raw.size()));

  // Ours: best of three rounds, CPU time of this thread.
  double ours = 1e30;
  std::vector<std::uint8_t> recon(raw.size());
  std::size_t ourBytes = 0;
  for (int round = 0; round < 3; ++round) {
    InitDspTable(0);
    RegisterAllCodecs();
    CodecContext c{};
    c.bitRate = 0x200;
    c.frameRate = 25;
    c.width = w;
    c.height = h;
    c.startQuantiser = q;
    c.codecId = kMpeg4EncoderId;
    if (OpenCodec(&c) != kCodecOk) {
      std::printf("%dx%d: the encoder did not open\n", w, h);
      return;
    }
    std::vector<std::uint8_t> out(picture * 2);
    double spent = 0;
    ourBytes = 0;
    for (int i = 0; i < count; ++i) {
      CodecPicture in{};
      std::uint8_t* src = raw.data() + picture * i;
      in.planes[0] = src;
      in.planes[1] = src + std::size_t(w) * h;
      in.planes[2] = src + std::size_t(w) * h * 5 / 4;
      in.strides[0] = w;
      in.strides[1] = in.strides[2] = w / 2;
      in.type = PictureType::Planar;
      const double start = ThreadCpuSeconds();
      const int bytes = c.codec->encode(&c, out.data(), int(out.size()), &in);
      spent += ThreadCpuSeconds() - start;
      ourBytes += std::size_t(std::max(bytes, 0));
      const auto* r = static_cast<const Mpeg4Picture*>(c.encoderPicture);
      std::uint8_t* dst = recon.data() + picture * i;
      for (int p = 0; p < 3; ++p) {
        const int pw = p ? w / 2 : w, ph = p ? h / 2 : h;
        for (int row = 0; row < ph; ++row) std::memcpy(dst + row * pw, r->planes[p] + row * r->strides[p], pw);
        dst += std::size_t(pw) * ph;
      }
    }
    ours = std::min(ours, spent);
    CloseCodec(&c);
  }

  const std::string size = std::to_string(w) + "x" + std::to_string(h);
  double theirs = 1e30;
  for (int round = 0; round < 3; ++round) {
    const double t = RunFfmpeg("-threads 1 -f rawvideo -pix_fmt yuv420p -s " + size + " -r 25 -i '" + rawFile.string() +
                               "' -threads 1 -c:v mpeg4 -qscale:v " + std::to_string(q) +
                               " -bf 0 -g 132 -f m4v -y '" + ffOut.string() + "'");
    if (t > 0) theirs = std::min(theirs, t);
  }
  RunFfmpeg("-threads 1 -i '" + ffOut.string() + "' -f rawvideo -pix_fmt yuv420p -y '" + ffDec.string() + "'");
  std::ifstream dec(ffDec, std::ios::binary);
  const std::vector<std::uint8_t> decoded((std::istreambuf_iterator<char>(dec)), {});
  const std::size_t ffBytes = fs::exists(ffOut) ? fs::file_size(ffOut) : 0;

  std::printf("%-8s q%-2d ours %7.1f pictures/s  %6.1f kB  PSNR %.2f dB | ffmpeg %7.1f pictures/s  %6.1f kB  "
              "PSNR %.2f dB | speed ratio %.2f\n",
              size.c_str(), q, count / ours, ourBytes / 1024.0, Psnr(recon, raw), count / theirs, ffBytes / 1024.0,
              Psnr(decoded, raw), theirs / ours);
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
  const int q = argc > 2 ? std::clamp(std::atoi(argv[2]), 1, 31) : 3;
  const fs::path dir = fs::temp_directory_path() / ("mpeg4_encode_bench_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  Bench(352, 288, count, q, dir);
  Bench(720, 576, count, q, dir);
  fs::remove_all(dir);
  return 0;
}
