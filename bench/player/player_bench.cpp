// player_bench: the local player's engine at full speed.
//   1. Processor time per picture through DvrPlayer (reader thread, decoder, YUY2 output, sink)
//      with no pacing, for CIF and D1 MPEG-4 (XviD path) and 1080p H.264, against the same work
//      without the engine: libavcodec on one thread reading the same file record by record,
//      decoding every picture and writing it into one YUY2 frame with the same conversion the
//      H.264 path uses. Both run in this process, one decoding thread each; rounds alternate
//      (ours, anchor) and medians are printed, the ratio as ours / anchor (below 1: the player is
//      faster); the pictures each side wrote are printed beside it and must agree.
//   2. Seek to first picture on a recording one hour long (generated here): from
//      SeekToSliderPosition + Step on a paused player to the picture at the sink.
// Usage: player_bench [pictures [rounds]]   (default 250 per stream, 5 rounds)
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bench/common/side_by_side.h"
#include "decoding/ffmpeg_handles.h"
#include "decoding/volheader/synthetic_vol_header.h"
#include "decoding/yuy2_conversion.h"
#include "platform/clock.h"
#include "platform/temp_dir.h"
#include "player/dvr_player.h"
#include "recording/dvr_file_reader.h"
#include "recording/dvr_file_writer.h"
#include "tools/fixtures/recording_fixtures.h"

namespace {

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

// Pacing switched off: every sleep returns at once.
class CountingSink final : public dvr::PlayerSink {
 public:
  void Opened(const dvr::PlayerOpenResult& result) override {
    std::lock_guard lock(mutex_);
    opened_ = result;
    cv_.notify_all();
  }
  // Plays from the stopped state; whether the file opened.
  bool Play(dvr::DvrPlayer& player) {
    player.StartPlaying();
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return opened_.has_value(); });
    return opened_->ok;
  }
  void Present(const dvr::PlayerPicture&) override {
    std::lock_guard lock(mutex_);
    ++pictures_;
    cv_.notify_all();
  }
  void PlaybackEnded() override {
    std::lock_guard lock(mutex_);
    ended_ = true;
    cv_.notify_all();
  }
  void WaitEnded() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return ended_; });
  }
  long Pictures() {
    std::lock_guard lock(mutex_);
    return pictures_;
  }
  void WaitPictures(long n) {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return pictures_ >= n; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  long pictures_ = 0;
  bool ended_ = false;
  std::optional<dvr::PlayerOpenResult> opened_;
};

double Seconds(Steady::time_point from) { return std::chrono::duration<double>(Steady::now() - from).count(); }

// Processor seconds (user + system) of this process's threads or of its waited-for children: the
// machine may be shared, so rates are counted in processor time, not wall time.
double CpuSeconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Stream {
  const char* name;
  dvr::fixtures::VideoCodec codec;
  int width, height;
};

// The anchor: libavcodec on one thread doing the player's work without its engine. The same file
// is read record by record, every video picture decoded and written into one YUY2 frame by the
// conversion the H.264 path uses. Returns the pictures written, -1 when libavcodec failed.
long AnchorPlay(const fs::path& file, const Stream& s) {
  const bool h264 = s.codec == dvr::fixtures::VideoCodec::H264;
  const AVCodec* codec = avcodec_find_decoder(h264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_MPEG4);
  dvr::ffmpeg::ContextPtr ctx(avcodec_alloc_context3(codec));
  ctx->thread_count = 1;
  if (!h264) {  // the recording's pictures follow our layer header, as the player's decoder reads them
    const auto vol = dvr::MakeSyntheticVolHeader(s.width, s.height);
    ctx->extradata = static_cast<uint8_t*>(av_mallocz(vol->size() + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(ctx->extradata, vol->data(), vol->size());
    ctx->extradata_size = static_cast<int>(vol->size());
  }
  if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return -1;
  dvr::ffmpeg::PacketPtr pkt(av_packet_alloc());
  dvr::ffmpeg::FramePtr out(av_frame_alloc());
  std::vector<std::uint8_t> frame(std::size_t(2) * 1920 * 1080), payload;
  long pictures = 0;
  auto drain = [&] {
    while (avcodec_receive_frame(ctx.get(), out.get()) == 0) {
      const int w = out->width, h = out->height;
      dvr::ConvertYuv420ToYuy2(frame.data(), 2 * w, out->data[0], out->data[1], out->data[2], out->linesize[0] - w,
                               out->linesize[1] - w / 2, w, h, 0, 0, 0);
      ++pictures;
      av_frame_unref(out.get());
    }
  };
  dvr::DvrFileReader reader;
  if (reader.Open(file) != dvr::DvrError::None) return -1;
  dvr::DvrRecordRead record;
  while (reader.ReadRecord(record, payload) == dvr::DvrError::None) {
    if (record.header.type() != dvr::RECORD_VIDEO) continue;
    const std::size_t size = payload.size();
    payload.resize(size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    pkt->data = payload.data();
    pkt->size = static_cast<int>(size);
    avcodec_send_packet(ctx.get(), pkt.get());
    drain();
  }
  avcodec_send_packet(ctx.get(), nullptr);
  drain();
  return pictures;
}

void RateBench(const Stream& s, int pictures, int rounds, const fs::path& dir) {
  dvr::fixtures::RecordingPlan plan;
  plan.codec = s.codec;
  plan.width = s.width;
  plan.height = s.height;
  plan.frames = pictures;
  plan.keyInterval = 25;
  plan.audioEvery = 0;
  const auto rec = dvr::fixtures::BuildRecording(plan);
  if (!rec.ok()) {
    std::printf("%s: cannot encode: %s\n", s.name, rec.error.c_str());
    return;
  }
  const fs::path file = dir / (std::string(s.name) + ".dvr");
  dvr::fixtures::WriteRecordingFile(file, rec);

  dvr::SettableClock clock;  // pacing waits pass at once
  long shown = 0, written = 0;
  bool failed = false;
  // Processor milliseconds per picture of each side (the whole process: one decoding thread each).
  auto ours = [&] {
    CountingSink sink;
    dvr::DvrPlayer player({file, &sink, nullptr, &clock, dir});
    const double start = CpuSeconds(RUSAGE_SELF);
    if (!sink.Play(player)) {
      failed = true;
      return 0.0;
    }
    sink.WaitEnded();
    shown = sink.Pictures();
    return shown > 0 ? (CpuSeconds(RUSAGE_SELF) - start) * 1e3 / double(shown) : 0.0;
  };
  auto theirs = [&] {
    const double start = CpuSeconds(RUSAGE_SELF);
    written = AnchorPlay(file, s);
    return written > 0 ? (CpuSeconds(RUSAGE_SELF) - start) * 1e3 / double(written) : 0.0;
  };
  const dvr::bench::SideBySide r = dvr::bench::AlternateMeasured(rounds, ours, theirs);
  if (failed || written <= 0) {
    std::printf("%s: %s\n", s.name, failed ? "the player does not open it" : "libavcodec does not decode it");
    return;
  }
  std::printf("%-12s %5dx%-5d player %4ld pictures %7.3f ms cpu each | libavcodec + yuy2 %4ld pictures %7.3f ms cpu each\n",
              s.name, s.width, s.height, shown, r.oursMs, written, r.theirsMs);
  const std::string what = std::string("player, no pacing, ") + s.name;
  std::printf("ratio  %-44s vs %-34s %6.3fx%s\n", what.c_str(), "libavcodec 1 thread + same yuy2", r.ratio,
              shown == written ? "" : "  (NOT the same pictures)");
}

// One hour at 5 pictures a second, a key picture every 2 s: one GOP encoded, repeated with the
// hour's times.
void SeekBench(const fs::path& dir) {
  constexpr int kFps = 5, kGop = 10, kWidth = 352, kHeight = 288;
  constexpr std::uint32_t kHourMs = 3600 * 1000;
  const auto gop = dvr::fixtures::EncodeSyntheticVideo(dvr::fixtures::VideoCodec::Mpeg4Part2, kWidth, kHeight, kGop,
                                                       kGop);
  if (!gop.ok()) {
    std::printf("seek: cannot encode: %s\n", gop.error.c_str());
    return;
  }
  const fs::path file = dir / "one-hour.dvr";
  {
    dvr::DvrFileHeader head;
    head.width = kWidth;
    head.height = kHeight;
    head.tag = dvr::FORMAT_TAG_V2;
    dvr::DvrFileWriter w;
    if (w.Create(file, head) != dvr::DvrError::None) return;
    const int total = 3600 * kFps;
    for (int i = 0; i < total; ++i) {
      const auto& p = gop.pictures[static_cast<std::size_t>(i % kGop)];
      dvr::DvrRecordHeader h;
      h.v2 = true;
      h.flags = p.key ? 0 : dvr::RECORD_NOT_KEY;
      h.time = static_cast<std::uint32_t>(i) * (1000 / kFps);
      std::uint64_t at = 0;
      w.AppendRecord(h, p.data, &at);
      if (p.key) w.AddIndexEntry(at, h.time);
      w.SetDuration(h.time);
    }
    w.Finalise();
  }
  dvr::SettableClock clock;  // pacing waits pass at once
  CountingSink sink;
  dvr::DvrPlayer player({file, &sink, nullptr, &clock, dir});
  if (!sink.Play(player)) return;
  sink.WaitPictures(1);
  player.Pause();
  std::vector<double> ms;
  for (std::uint32_t slider = 7; slider <= 1000; slider += 31) {
    const long before = sink.Pictures();
    const auto start = Steady::now();
    player.SeekToSliderPosition(4, slider);
    player.Step();
    sink.WaitPictures(before + 1);
    ms.push_back(Seconds(start) * 1000);
    while (player.state() != dvr::PlayerState::Paused) std::this_thread::yield();
  }
  std::sort(ms.begin(), ms.end());
  std::printf("seek to first picture, one hour of CIF MPEG-4 (%u ms, %zu seeks): median %.2f ms, worst %.2f ms\n",
              kHourMs, ms.size(), ms[ms.size() / 2], ms.back());
}

}  // namespace

int main(int argc, char** argv) {
  const int pictures = argc > 1 ? std::max(25, std::atoi(argv[1])) : 250;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  av_log_set_level(AV_LOG_FATAL);  // our layer header has no marker bits past its size: a warning per open
  dvr::platform::TempDir dir("player-bench");
  const Stream streams[] = {
      {"cif-xvid", dvr::fixtures::VideoCodec::Mpeg4Part2, 352, 288},
      {"d1-xvid", dvr::fixtures::VideoCodec::Mpeg4Part2, 704, 576},
      {"1080p-h264", dvr::fixtures::VideoCodec::H264, 1920, 1080},
  };
  std::printf("decode and convert, no pacing, processor time per picture, %d alternating rounds, medians (ratio "
              "ours / anchor: below 1, the player is faster)\n",
              rounds);
  for (const Stream& s : streams) RateBench(s, s.width == 1920 ? pictures / 2 : pictures, rounds, dir.path());
  SeekBench(dir.path());
  return 0;
}
