// mpeg4_encode_bench [pictures [rounds [filter [keep]]]]: the codec library's MPEG-4 encoder against FFmpeg's
// mpeg4 encoder at the same fixed quantiser and key interval, on two scenes (the fixed camera of the
// fixtures: textured scene, movers, fresh sensor noise in every picture; and the panning test
// pattern), at CIF and D1, quantisers 3 and 8. `filter` keeps the rows whose name holds it
// (e.g. "camera D1 q3"); `keep` leaves the source and the streams of the last row in the folder named.
//
// The anchor is FFmpeg's mpeg4 encoder with its defaults, one thread, no B-pictures:
//   ffmpeg -threads 1 -f rawvideo -pix_fmt yuv420p -s WxH -r 25 -i src.yuv
//          -threads 1 -c:v mpeg4 -qscale:v Q -g 132 -bf 0 -f m4v out.m4v
// (its defaults: motion estimation epzs, mbd simple, no 4MV, no trellis; the library's encoder puts
// an I-picture every 132 pictures, hence -g 132). Per row it prints:
//   quality  both streams decoded by `ffmpeg -i`, luma PSNR of all pictures together (from the
//            summed squared error) against the source; bytes ratio ours / FFmpeg (target <= 1.03)
//            and the PSNR difference ours - FFmpeg (target >= -0.3 dB);
//   library  thread CPU time of the encoder calls alone, ours against libavcodec's mpeg4 encoder
//            opened in this process with the options above (target <= 1.0);
//   tool     CPU time (user + system, from the child's rusage) of the whole `dvrtool encode OUT
//            --input src.yuv` against the whole ffmpeg command above (target <= 1.0).
// Speed figures are medians of `rounds` alternating pairs (ours, FFmpeg, ours, ...) after a
// warm-up pair; run the bench pinned (`taskset -c N`) on a quiet core for steady figures.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "bench/common/side_by_side.h"
#include "decoding/mp4codec/codec_library.h"
#include "decoding/mp4codec/mpeg4_encoder.h"
#include "decoding/mp4codec/tests/mpeg4_test_streams.h"
#include "tools/fixtures/synthetic_media.h"

namespace {

using namespace dvr;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr int kKeyInterval = 132;  // the library encoder's I-picture interval

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Runs argv[0] with its output thrown away; CPU seconds (user + system) of the child, or -1 when
// it could not run or failed.
double RunChild(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), {});
}

void WriteFile(const fs::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

struct Source {
  int width, height, count;
  Bytes raw;  // I420 pictures, one after another
  std::size_t PictureBytes() const { return std::size_t(width) * height * 3 / 2; }
  const std::uint8_t* Picture(int i) const { return raw.data() + PictureBytes() * i; }
};

Source MakeSource(bool camera, int w, int h, int count) {
  Source s{w, h, count, {}};
  s.raw.reserve(s.PictureBytes() * count);
  for (int i = 0; i < count; ++i) {
    if (camera) {
      const fixtures::I420Picture p = fixtures::CameraPicture(w, h, i);
      for (const Bytes* plane : {&p.y, &p.u, &p.v}) s.raw.insert(s.raw.end(), plane->begin(), plane->end());
    } else {
      mp4test::Bytes y, u, v;
      mp4test::TestPicture(w, h, i, 2, y, u, v);
      for (const Bytes* plane : {&y, &u, &v}) s.raw.insert(s.raw.end(), plane->begin(), plane->end());
    }
  }
  return s;
}

// Luma PSNR of all pictures of `decoded` (I420, as the source) against the source, from the summed
// squared error; 0 when the decoded pictures are missing.
double LumaPsnr(const Source& s, const Bytes& decoded) {
  if (decoded.size() < s.raw.size()) return 0;
  const std::size_t luma = std::size_t(s.width) * s.height;
  double sse = 0;
  for (int i = 0; i < s.count; ++i) {
    const std::uint8_t* a = s.Picture(i);
    const std::uint8_t* b = decoded.data() + s.PictureBytes() * i;
    for (std::size_t k = 0; k < luma; ++k) {
      const double d = double(a[k]) - double(b[k]);
      sse += d * d;
    }
  }
  const double mse = sse / (double(luma) * s.count);
  return mse > 0 ? 10.0 * std::log10(255.0 * 255.0 / mse) : 99.0;
}

// The library's encoder over every picture: thread CPU seconds of its encode calls; the stream is
// left in `stream` when given.
double EncodeOurs(const Source& s, int q, Bytes* stream) {
  InitDspTable(0);
  RegisterAllCodecs();
  CodecContext c = Mpeg4EncoderContext(s.width, s.height, q);
  if (OpenCodec(&c) != kCodecOk) return -1;
  Bytes out(s.PictureBytes() * 2);
  double spent = 0;
  for (int i = 0; i < s.count; ++i) {
    CodecPicture in{};
    const std::uint8_t* src = s.Picture(i);
    in.planes[0] = const_cast<std::uint8_t*>(src);
    in.planes[1] = const_cast<std::uint8_t*>(src + std::size_t(s.width) * s.height);
    in.planes[2] = const_cast<std::uint8_t*>(src + std::size_t(s.width) * s.height * 5 / 4);
    in.strides[0] = s.width;
    in.strides[1] = in.strides[2] = s.width / 2;
    in.type = PictureType::Planar;
    const double start = ThreadCpuSeconds();
    const int bytes = c.codec->encode(&c, out.data(), int(out.size()), &in);
    spent += ThreadCpuSeconds() - start;
    if (bytes <= 0) {
      spent = -1;
      break;
    }
    if (stream) stream->insert(stream->end(), out.begin(), out.begin() + bytes);
  }
  CloseCodec(&c);
  return spent;
}

// libavcodec's mpeg4 encoder opened as the ffmpeg command above opens it: thread CPU seconds of the
// send/receive calls.
double EncodeLibavcodec(const Source& s, int q) {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
  AVCodecContext* ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
  if (!ctx) return -1;
  ctx->width = s.width;
  ctx->height = s.height;
  ctx->pix_fmt = AV_PIX_FMT_YUV420P;
  ctx->time_base = AVRational{1, 25};
  ctx->framerate = AVRational{25, 1};
  ctx->gop_size = kKeyInterval;
  ctx->max_b_frames = 0;
  ctx->thread_count = 1;
  ctx->flags |= AV_CODEC_FLAG_QSCALE;
  ctx->global_quality = FF_QP2LAMBDA * q;
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  double spent = -1;
  if (frame && packet && avcodec_open2(ctx, codec, nullptr) == 0) {
    spent = 0;
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = s.width;
    frame->height = s.height;
    for (int i = 0; i <= s.count; ++i) {
      AVFrame* send = nullptr;
      if (i < s.count) {
        // The picture is handed over in place, as ffmpeg hands over its decoded input.
        av_image_fill_arrays(frame->data, frame->linesize, s.Picture(i), AV_PIX_FMT_YUV420P, s.width, s.height, 1);
        frame->pts = i;
        frame->quality = ctx->global_quality;
        send = frame;
      }
      const double start = ThreadCpuSeconds();
      avcodec_send_frame(ctx, send);
      while (avcodec_receive_packet(ctx, packet) == 0) av_packet_unref(packet);
      spent += ThreadCpuSeconds() - start;
    }
  }
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&ctx);
  return spent;
}

std::vector<std::string> FfmpegEncodeArgs(const Source& s, int q, const fs::path& raw, const fs::path& out) {
  const std::string size = std::to_string(s.width) + "x" + std::to_string(s.height);
  return {"ffmpeg", "-hide_banner", "-nostdin", "-threads", "1", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", size,
          "-r", "25", "-i", raw.string(), "-threads", "1", "-c:v", "mpeg4", "-qscale:v", std::to_string(q), "-g",
          std::to_string(kKeyInterval), "-bf", "0", "-f", "m4v", "-y", out.string()};
}

std::vector<std::string> DvrtoolEncodeArgs(const Source& s, int q, const fs::path& raw, const fs::path& out) {
  return {DVRTOOL_PATH, "encode", out.string(), "--size", std::to_string(s.width) + "x" + std::to_string(s.height),
          "--frames", std::to_string(s.count), "--q", std::to_string(q), "--input", raw.string()};
}

// The stream decoded by `ffmpeg -i` into I420 pictures.
Bytes FfmpegDecode(const fs::path& stream, const fs::path& out) {
  RunChild({"ffmpeg", "-hide_banner", "-nostdin", "-threads", "1", "-f", "m4v", "-i", stream.string(), "-f", "rawvideo",
            "-pix_fmt", "yuv420p", "-y", out.string()});
  return ReadFile(out);
}

// Medians of `rounds` alternating pairs of CPU seconds, after a warm-up pair.
bench::SideBySide AlternateCpu(int rounds, const std::function<double()>& ours, const std::function<double()>& theirs) {
  ours();
  theirs();
  std::vector<double> a, b, ratios;
  for (int r = 0; r < rounds; ++r) {
    const double x = ours(), y = theirs();
    if (x <= 0 || y <= 0) return {};
    a.push_back(x * 1e3);
    b.push_back(y * 1e3);
    ratios.push_back(x / y);
  }
  return {bench::Median(a), bench::Median(b), bench::Median(ratios)};
}

struct Row {
  const char* scene;
  bool camera;
  const char* sizeName;
  int width, height, q;
};

void Bench(const Row& row, int count, int rounds, const fs::path& dir) {
  const Source s = MakeSource(row.camera, row.width, row.height, count);
  const fs::path raw = dir / "src.yuv", oursFile = dir / "ours.m4v", ffFile = dir / "ff.m4v",
                 dvrFile = dir / "ours.dvr", decoded = dir / "decoded.yuv";
  WriteFile(raw, s.raw);
  const std::string name = std::string(row.scene) + " " + row.sizeName + " q" + std::to_string(row.q);

  // Quality: both streams through FFmpeg's decoder.
  Bytes ours;
  if (EncodeOurs(s, row.q, &ours) < 0 || RunChild(FfmpegEncodeArgs(s, row.q, raw, ffFile)) < 0) {
    std::printf("%-16s encoding failed\n", name.c_str());
    return;
  }
  WriteFile(oursFile, ours);
  const double oursPsnr = LumaPsnr(s, FfmpegDecode(oursFile, decoded));
  const double ffPsnr = LumaPsnr(s, FfmpegDecode(ffFile, decoded));
  const double ffBytes = double(fs::file_size(ffFile));
  const double bytesRatio = double(ours.size()) / ffBytes;
  std::printf("%-16s quality  ours %8.1f kB %6.2f dB | ffmpeg %8.1f kB %6.2f dB | bytes %.3fx  PSNR %+.2f dB\n",
              name.c_str(), ours.size() / 1024.0, oursPsnr, ffBytes / 1024.0, ffPsnr, bytesRatio, oursPsnr - ffPsnr);

  if (rounds == 0) return;  // quality only
  const bench::SideBySide library = AlternateCpu(
      rounds, [&] { return EncodeOurs(s, row.q, nullptr); }, [&] { return EncodeLibavcodec(s, row.q); });
  std::printf("%-16s library  ours %8.1f ms | libavcodec mpeg4 %8.1f ms | %.3fx\n", name.c_str(), library.oursMs,
              library.theirsMs, library.ratio);
  const bench::SideBySide tool = AlternateCpu(
      rounds, [&] { return RunChild(DvrtoolEncodeArgs(s, row.q, raw, dvrFile)); },
      [&] { return RunChild(FfmpegEncodeArgs(s, row.q, raw, ffFile)); });
  std::printf("%-16s tool     dvrtool encode %8.1f ms | ffmpeg %8.1f ms | %.3fx\n", name.c_str(), tool.oursMs,
              tool.theirsMs, tool.ratio);
  const std::string what = "encoder " + name;
  bench::PrintRatio((what + " bytes").c_str(), "ffmpeg -c:v mpeg4", bytesRatio, "<= 1.03", bytesRatio <= 1.03);
  bench::PrintRatio((what + " luma PSNR, dB").c_str(), "ffmpeg -c:v mpeg4", oursPsnr - ffPsnr, ">= -0.3",
                    oursPsnr - ffPsnr >= -0.3);
  bench::PrintRatio((what + " library CPU").c_str(), "libavcodec mpeg4", library.ratio, "<= 1.0",
                    library.ratio > 0 && library.ratio <= 1.0);
  bench::PrintRatio((what + " dvrtool encode CPU").c_str(), "ffmpeg -threads 1 -c:v mpeg4", tool.ratio, "<= 1.0",
                    tool.ratio > 0 && tool.ratio <= 1.0);
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::max(2, std::atoi(argv[1])) : 100;
  const int rounds = argc > 2 ? std::max(0, std::atoi(argv[2])) : 5;  // 0: quality only
  const std::string filter = argc > 3 ? argv[3] : "";
  av_log_set_level(AV_LOG_ERROR);
  const fs::path dir = fs::temp_directory_path() / ("mpeg4_encode_bench_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::printf("%d pictures, I-picture every %d, %d alternating rounds (medians)\n", count, kKeyInterval, rounds);
  for (const bool camera : {true, false})
    for (const auto& [sizeName, w, h] : {std::tuple{"CIF", 352, 288}, std::tuple{"D1", 720, 576}})
      for (const int q : {3, 8}) {
        const Row row{camera ? "camera" : "pattern", camera, sizeName, w, h, q};
        const std::string name = std::string(row.scene) + " " + sizeName + " q" + std::to_string(q);
        if (name.find(filter) == std::string::npos) continue;
        Bench(row, count, rounds, dir);
      }
  if (argc > 4 && std::string(argv[4]) == "keep") std::printf("files kept in %s\n", dir.c_str());
  else fs::remove_all(dir);
  return 0;
}
