// player_bench: the local player's engine at full speed.
//   1. Pictures per second through DvrPlayer (reader thread, decoder, YUY2 output, sink) with no
//      pacing, for CIF and D1 MPEG-4 (XviD path) and 1080p H.264, beside `ffmpeg -threads 1`
//      decoding the same pictures into yuyv422. Printed as ratios (ours / ffmpeg's rate).
//   2. Seek to first picture on a recording one hour long (generated here): from
//      SeekToSliderPosition + Step on a paused player to the picture at the sink.
// Usage: player_bench [pictures]   (default 250 per stream)
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "decoding/volheader/synthetic_vol_header.h"
#include "platform/clock.h"
#include "platform/temp_dir.h"
#include "player/dvr_player.h"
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

// Processor seconds of one ffmpeg run; negative when it failed.
double FfmpegCpu(const std::string& cmd) {
  const double before = CpuSeconds(RUSAGE_CHILDREN);
  const int status = std::system(cmd.c_str());
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return CpuSeconds(RUSAGE_CHILDREN) - before;
}

struct Stream {
  const char* name;
  dvr::fixtures::VideoCodec codec;
  int width, height;
};

void RateBench(const Stream& s, int pictures, const fs::path& dir) {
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

  // The same pictures as an elementary stream for ffmpeg (MPEG-4: behind our VOL header).
  const bool h264 = s.codec == dvr::fixtures::VideoCodec::H264;
  const fs::path es = dir / (std::string(s.name) + (h264 ? ".h264" : ".m4v"));
  {
    std::ofstream out(es, std::ios::binary);
    if (!h264) {
      const auto vol = dvr::MakeSyntheticVolHeader(s.width, s.height);
      out.write(reinterpret_cast<const char*>(vol->data()), static_cast<std::streamsize>(vol->size()));
    }
    for (const auto& r : rec.records)
      out.write(reinterpret_cast<const char*>(r.payload.data()), static_cast<std::streamsize>(r.payload.size()));
  }

  dvr::SettableClock clock;  // pacing waits pass at once
  double ours = 1e30;
  long shown = 0;
  for (int round = 0; round < 3; ++round) {
    CountingSink sink;
    dvr::DvrPlayer player({file, &sink, nullptr, &clock, dir});
    const double start = CpuSeconds(RUSAGE_SELF);
    if (!sink.Play(player)) {
      std::printf("%s: the player does not open it\n", s.name);
      return;
    }
    sink.WaitEnded();
    ours = std::min(ours, CpuSeconds(RUSAGE_SELF) - start);
    shown = sink.Pictures();
  }

  // ffmpeg decoding the stream and converting it to YUY2 (yuyv422), one thread; its start-up and
  // probing are taken out by subtracting a run that stops after the first picture.
  const std::string cmd = std::string("ffmpeg -hide_banner -loglevel fatal -threads 1 -f ") + (h264 ? "h264" : "m4v") +
                          " -i '" + es.string() + "' -pix_fmt yuyv422 -f rawvideo -y /dev/null";
  const std::string one = std::string("ffmpeg -hide_banner -loglevel fatal -threads 1 -f ") + (h264 ? "h264" : "m4v") +
                          " -i '" + es.string() + "' -frames:v 1 -pix_fmt yuyv422 -f rawvideo -y /dev/null";
  double theirs = 1e30, startup = 1e30;
  for (int round = 0; round < 3 && theirs > 0; ++round) {
    theirs = std::min(theirs, FfmpegCpu(cmd));
    startup = std::min(startup, FfmpegCpu(one));
  }
  const double ourRate = shown / ours;
  std::printf("%-12s %5dx%-5d %4ld pictures  player %8.1f /cpu-s", s.name, s.width, s.height, shown, ourRate);
  if (theirs > 0 && startup >= 0 && theirs > startup) {
    const double theirRate = (pictures - 1) / (theirs - startup);
    std::printf("  ffmpeg -threads 1 %8.1f /cpu-s  ratio %.2f", theirRate, ourRate / theirRate);
  } else {
    std::printf("  ffmpeg failed: %s", cmd.c_str());
  }
  std::printf("\n");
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
  dvr::platform::TempDir dir("player-bench");
  const Stream streams[] = {
      {"cif-xvid", dvr::fixtures::VideoCodec::Mpeg4Part2, 352, 288},
      {"d1-xvid", dvr::fixtures::VideoCodec::Mpeg4Part2, 704, 576},
      {"1080p-h264", dvr::fixtures::VideoCodec::H264, 1920, 1080},
  };
  std::printf("decode and convert, no pacing, pictures per processor second (ratio above 1: the player is faster)\n");
  for (const Stream& s : streams) RateBench(s, s.width == 1920 ? pictures / 2 : pictures, dir.path());
  SeekBench(dir.path());
  return 0;
}
