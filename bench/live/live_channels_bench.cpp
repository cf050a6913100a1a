// live_channels_bench [seconds] [channels]
// Plays 36 live channels (352 x 288 MPEG-4 Part 2 at 25 pictures a second) from a recorder
// simulator into pane slots, as the viewer does with a full grid, and prints the CPU seconds the
// viewer side spends per second of video. The simulator runs in a child process so that only the
// viewer's threads are measured. Beside it: the same pictures decoded by the decoder alone, so the
// ratio shows what the engine adds to decoding. Target: under 0.5 core for 36 channels.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "decoding/decoder_registry.h"
#include "tools/fixtures/recording_fixtures.h"
#include "tools/recorder-sim/recorder_simulator.h"
#include "viewer/live/live_channel.h"
#include "viewer/live/pane_frame_slots.h"

namespace {

using namespace dvr;
namespace fs = std::filesystem;

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// MPEG-4 Part 2 in a single-stream recording is the codec library's; where this build has no
// codec library yet, XviD decodes the same stream.
LiveDecoderFactory BenchDecoders(bool& used_xvid) {
  auto viewer = ViewerLiveDecoders();
  return [viewer, &used_xvid](const LiveDecoderSpec& plan) {
    auto d = viewer(plan);
    if (!d && plan.codec == LiveCodec::kCodecLib) {
      used_xvid = true;
      d = viewer({LiveCodec::kXvid, plan.width, plan.height});
    }
    return d;
  };
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 5;
  const int channels = argc > 2 ? std::atoi(argv[2]) : 36;
  const fs::path dir = fs::temp_directory_path() / ("dvr-live-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path live = dir / "live.dvr";

  fixtures::RecordingSpec plan;
  plan.tag = 0;
  plan.codec = fixtures::VideoCodec::Mpeg4Part2;
  plan.width = 352;
  plan.height = 288;
  plan.frames = 100;
  plan.keyInterval = 25;
  plan.audioEvery = 0;
  fixtures::FixtureRecording rec = fixtures::BuildRecording(plan);
  if (!rec.ok() || fixtures::WriteRecordingFile(live, rec) != DvrError::None) {
    std::fprintf(stderr, "cannot make the live recording: %s\n", rec.error.c_str());
    return 1;
  }

  // The recorder in a child process; it tells its control port through a pipe and ends when the
  // pipe closes.
  int to_parent[2], to_child[2];
  if (pipe(to_parent) != 0 || pipe(to_child) != 0) return 1;
  const pid_t child = fork();
  if (child == 0) {
    close(to_parent[0]);
    close(to_child[1]);
    sim::SimulatorOptions options;
    options.live = live;
    options.cameras = 36;
    options.pacing = sim::Pacing::RealTime;
    sim::RecorderSimulator simulator(options);
    uint16_t port = simulator.Start() == SocketStatus::Ok ? simulator.ControlPort() : 0;
    if (write(to_parent[1], &port, sizeof port) != sizeof port) _exit(1);
    char c;
    while (read(to_child[0], &c, 1) > 0) {
    }
    simulator.Stop();
    _exit(0);
  }
  close(to_parent[1]);
  close(to_child[0]);
  uint16_t port = 0;
  if (read(to_parent[0], &port, sizeof port) != sizeof port || port == 0) {
    std::fprintf(stderr, "the recorder simulator did not start\n");
    return 1;
  }

  InitVideoDecoding();
  bool used_xvid = false;
  std::atomic<long> repaints{0};
  PaneFrameSlots slots([&](int) { ++repaints; });
  LiveDisplayState display;
  std::vector<std::unique_ptr<LiveChannel>> open;
  for (int i = 0; i < channels; ++i) {
    LiveChannelSetup setup;
    setup.pane = i;
    setup.host = "127.0.0.1";
    setup.stream_port = uint16_t(port + 1);
    setup.channel = i % 36 + 1;
    setup.display_name = "Camera " + std::to_string(i + 1);
    setup.sink = &slots;
    setup.display = &display;
    setup.decoders = BenchDecoders(used_xvid);
    auto channel = std::make_unique<LiveChannel>(setup);
    if (!channel->Open() || !channel->WaitOpen()) {
      std::fprintf(stderr, "channel %d did not open\n", i + 1);
      return 1;
    }
    open.push_back(std::move(channel));
  }
  // A window taking pictures as they come (the paint itself is not part of this measure).
  std::atomic<bool> done{false};
  std::thread gui([&] {
    PaneFrame frame;
    while (!done) {
      for (int i = 0; i < channels; ++i) slots.Take(i, frame);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });

  std::this_thread::sleep_for(std::chrono::seconds(1));  // warm-up
  uint64_t shown0 = 0;
  for (auto& c : open) shown0 += c->PicturesShown();
  const double cpu0 = CpuSeconds();
  const auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double cpu = CpuSeconds() - cpu0;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  uint64_t shown = 0;
  for (auto& c : open) shown += c->PicturesShown();
  shown -= shown0;
  done = true;
  gui.join();
  for (auto& c : open) c->Stop();
  open.clear();
  close(to_child[1]);
  waitpid(child, nullptr, 0);

  // The decoder alone on the same pictures.
  auto decoder = BenchDecoders(used_xvid)({LiveCodec::kCodecLib, 352, 288});
  std::vector<uint8_t> frame(352 * 288 * 2);
  const int rounds = 20;
  const double d0 = CpuSeconds();
  for (int r = 0; r < rounds; ++r)
    for (const auto& record : rec.records) decoder->Decode(record.payload, frame.data());
  const double decode_cpu = (CpuSeconds() - d0) / double(rounds * rec.records.size());
  DestroyAllDecoders();
  fs::remove_all(dir);

  const double video_seconds = double(shown) / (25.0 * channels);  // seconds of video of the whole grid
  const double per_video_second = video_seconds > 0 ? cpu / video_seconds : 0;
  const double decode_only = decode_cpu * 25.0 * channels;
  std::printf("live channels: %d x 352x288 MPEG-4 Part 2 at 25 pictures/s (decoder: %s)\n", channels,
              used_xvid ? "XviD, no codec library in this build" : "codec library");
  std::printf("pictures shown: %llu in %.2f s wall (%.1f per channel per second)\n", (unsigned long long)shown, wall,
              double(shown) / wall / channels);
  std::printf("viewer CPU: %.3f s per second of video (target < 0.5)\n", per_video_second);
  std::printf("decoder alone: %.3f s per second of video; engine / decoder = %.2f\n", decode_only,
              decode_only > 0 ? per_video_second / decode_only : 0.0);
  return per_video_second < 0.5 ? 0 : 2;
}
