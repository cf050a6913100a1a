// live_channels_bench [rounds] [channels] [window seconds]
// Plays live channels (352 x 288 MPEG-4 Part 2 at 25 pictures a second; 36 by default, the
// viewer's full grid) from a recorder simulator into pane slots, as the viewer does. The simulator
// runs in a child process so that only the viewer's threads are measured. Each channel and its two
// anchor decoders take three slots of the process's decoder registry, so a run has at most
// 128 / 3 = 42 channels; more are refused before anything starts.
//
// Steady state, in alternating rounds: a window of the engine playing (the CPU of the whole
// process while the measuring thread sleeps, per second of video shown), then libavcodec's MPEG-4
// decoder decoding one second of the same streams in this process (a decoder per stream, one picture
// of each in turn, the CPU of the decoding thread), then the viewer's own decoders alone on the same
// pictures paced as the engine paces them (one thread decoding a picture of each stream on the pump's
// 40 ms grid, its caches going cold between ticks; its decoding time only), then one paced thread
// per stream, then libavcodec decoding the same streams as they arrive live (one thread decoding a
// picture of each stream on the pump's 40 ms grid; its decoding time only). Printed: the medians,
// the medians of the engine / libavcodec and engine / viewer decoders ratios, pair by pair, the
// wakes and CPU of the pump threads that play the streams, and what as many threads that only
// wake at the pump's tick cost on this machine.
// Beside it: resident memory and threads the channels add, the time the channels take to open,
// and the cost of opening an XviD decoder (xvidcore reading the layer header) against opening
// libavcodec's MPEG-4 decoder, with how many XviD decoders a reconnect with an unchanged two-stream
// head makes (none: the decoders are kept while the size stays).
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/side_by_side.h"
#include "decoding/decoder_registry.h"
#include "tools/fixtures/recording_fixtures.h"
#include "tools/recorder-sim/recorder_simulator.h"
#include "viewer/live/live_channel.h"
#include "viewer/live/pane_frame_slots.h"

namespace {

using namespace dvr;
namespace fs = std::filesystem;

double ProcessCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// A field of /proc/self/status ("VmRSS" in kB, "Threads").
long StatusField(const char* name) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(name);
  while (std::getline(in, line)) {
    if (line.compare(0, n, name) == 0 && line.size() > n && line[n] == ':') return std::atol(line.c_str() + n + 1);
  }
  return 0;
}

// Wakes (voluntary context switches) and CPU seconds of the threads named `name`, summed.
struct ThreadUse {
  long wakes = 0;
  double cpu = 0;
};
ThreadUse ThreadsNamed(const char* name) {
  ThreadUse use;
  const long tick = sysconf(_SC_CLK_TCK);
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string c;
    if (!std::getline(comm, c) || c != name) continue;
    std::ifstream status(task.path() / "status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) use.wakes += std::atol(line.c_str() + 24);
    }
    std::ifstream stat(task.path() / "stat");
    std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = all.rfind(')');
    if (close == std::string::npos) continue;
    // Fields after the name: state is field 3; utime and stime are fields 14 and 15.
    std::vector<std::string> fields;
    size_t at = close + 2;
    while (at < all.size() && fields.size() < 13) {
      size_t sp = all.find(' ', at);
      fields.push_back(all.substr(at, sp - at));
      at = sp == std::string::npos ? all.size() : sp + 1;
    }
    if (fields.size() == 13) use.cpu += double(std::atol(fields[11].c_str()) + std::atol(fields[12].c_str())) / double(tick);
  }
  return use;
}

// MPEG-4 Part 2 in a single-stream recording is the codec library's; where this build has no
// codec library yet, XviD decodes the same stream.
LiveDecoderFactory BenchDecoders(bool& used_xvid) {
  auto viewer = ViewerLiveDecoders();
  return [viewer, &used_xvid](const LiveDecoderPlan& plan) {
    auto d = viewer(plan);
    if (!d && plan.codec == VideoCodec::kCodecLib) {
      used_xvid = true;
      d = viewer({VideoCodec::kXvid, plan.width, plan.height});
    }
    return d;
  };
}

struct AvDecoder {
  AVCodecContext* ctx = nullptr;
  AVPacket* pkt = nullptr;
  AVFrame* frame = nullptr;
  explicit AvDecoder(int width, int height) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG4);
    ctx = avcodec_alloc_context3(codec);
    ctx->thread_count = 1;
    ctx->width = width;
    ctx->height = height;
    avcodec_open2(ctx, codec, nullptr);
    pkt = av_packet_alloc();
    frame = av_frame_alloc();
  }
  ~AvDecoder() {
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
  }
  void Decode(const std::vector<uint8_t>& payload) {
    pkt->data = const_cast<uint8_t*>(payload.data());
    pkt->size = int(payload.size());
    avcodec_send_packet(ctx, pkt);
    while (avcodec_receive_frame(ctx, frame) == 0) av_frame_unref(frame);
  }
};

// A stream port that sends the same head on every connection and closes at once: the channel
// reconnects every 80 ms and reads the head again.
class HeadOnlyConnection final : public StreamConnection {
 public:
  explicit HeadOnlyConnection(DvrFileHeader head) : head_(head) {}
  bool SendAll(std::span<const uint8_t>) override { return true; }
  bool ReceiveExact(std::span<uint8_t> bytes, int) override {
    if (bytes.size() != kDvrFileHeaderSize) return false;
    head_.Encode(bytes.data());
    return true;
  }
  long ReceiveSome(std::span<uint8_t>, int) override { return 0; }
  long ReceiveReady(std::span<uint8_t>) override { return 0; }
  void Shutdown() override {}

 private:
  DvrFileHeader head_;
};

// Decoder registry slots a channel of this run takes: its own decoder, and one for each anchor
// (the viewer's decoders on the pump's grid, and on a thread each).
constexpr int kSlotsPerChannel = 3;
constexpr int kMostChannels = DecoderRegistry::kSlotCount / kSlotsPerChannel;

class NullSink final : public PaneSink {
 public:
  void Present(int, const PanePicture&) override {}
  void ChannelStopped(int) override {}
};

// XviD decoders a two-stream 432 x 240 channel makes over `connects` connections.
int XvidDecodersMadeOverReconnects(int connects, int& made_connects) {
  DvrFileHeader head;
  head.tag = FORMAT_TAG_V2;
  head.width = 432;
  head.height = 240;
  head.streamId = 7;
  std::atomic<int> made{0};
  NullSink sink;
  LiveDisplayState display;
  LiveChannelSetup setup;
  setup.host = "127.0.0.1";
  setup.sink = &sink;
  setup.display = &display;
  setup.connect = [head](const std::string&, uint16_t) { return std::make_unique<HeadOnlyConnection>(head); };
  auto viewer = ViewerLiveDecoders();
  setup.decoders = [&](const LiveDecoderPlan& plan) {
    ++made;
    return viewer(plan);
  };
  LiveChannel channel(setup);
  channel.Open();
  channel.WaitOpen();
  while (int(channel.ConnectAttempts().size()) < connects) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  channel.Stop();
  made_connects = int(channel.ConnectAttempts().size());
  return made.load();
}

// CPU (cores) of `threads` threads that wake every `period_ms` and do nothing else: what the
// pump threads' own wakes cost on this machine, whatever they do once awake.
double WakeCost(int threads, int period_ms, double seconds) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> sleepers;
  for (int i = 0; i < threads; ++i)
    sleepers.emplace_back([&] {
      while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(period_ms));
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const double c0 = ProcessCpuSeconds();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const double cpu = ProcessCpuSeconds() - c0;
  stop = true;
  for (auto& t : sleepers) t.join();
  return cpu / seconds;
}

// Threads of this process named `name`.
int CountThreadsNamed(const char* name) {
  int n = 0;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string c;
    if (std::getline(comm, c) && c == name) ++n;
  }
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const int channels = argc > 2 ? std::max(1, std::atoi(argv[2])) : 36;
  const double window = argc > 3 ? std::atof(argv[3]) : 2.0;
  if (channels > kMostChannels) {
    std::fprintf(stderr,
                 "live_channels_bench: %d channels need %d decoders (%d per channel: its own and two for the "
                 "anchors), the decoder registry holds %d: at most %d channels\n",
                 channels, channels * kSlotsPerChannel, kSlotsPerChannel, DecoderRegistry::kSlotCount, kMostChannels);
    return 1;
  }
  const fs::path dir = fs::temp_directory_path() / ("dvr-live-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path live = dir / "live.dvr";

  fixtures::RecordingPlan plan;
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

  // A run that cannot measure what it says ends with the reason; the simulator ends with the pipe.
  auto fail = [&](const std::string& why) {
    std::fprintf(stderr, "live_channels_bench: %s\n", why.c_str());
    fs::remove_all(dir);
    return 1;
  };

  InitVideoDecoding();
  bool used_xvid = false;
  // A window that, as the viewer's, wakes when a repaint is asked for and takes the pictures
  // that are new (the paint itself is not part of this measure).
  std::mutex repaint_mutex;
  std::condition_variable repaint_asked;
  bool repaint = false;
  bool done = false;
  PaneFrameSlots slots([&] {
    {
      std::lock_guard lock(repaint_mutex);
      repaint = true;
    }
    repaint_asked.notify_one();
  });
  LiveDisplayState display;
  std::thread gui([&] {
    std::vector<PaneFrame> frames(size_t(PaneFrameSlots::kPaneCount));
    std::unique_lock lock(repaint_mutex);
    for (;;) {
      repaint_asked.wait(lock, [&] { return repaint || done; });
      if (done) return;
      repaint = false;
      lock.unlock();
      slots.TakeFresh(frames);
      lock.lock();
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const long rss0 = StatusField("VmRSS");
  const long threads0 = StatusField("Threads");

  std::vector<std::unique_ptr<LiveChannel>> open;
  const auto open0 = std::chrono::steady_clock::now();
  for (int i = 0; i < channels; ++i) {
    LiveChannelSetup setup;
    setup.pane = i % PaneFrameSlots::kPaneCount;
    setup.host = "127.0.0.1";
    setup.stream_port = uint16_t(port + 1);
    setup.channel = i % 36 + 1;
    setup.display_name = "Camera " + std::to_string(i + 1);
    setup.sink = &slots;
    setup.display = &display;
    setup.decoders = BenchDecoders(used_xvid);
    open.push_back(std::make_unique<LiveChannel>(setup));
    open.back()->Open();
  }
  for (int i = 0; i < channels; ++i) {
    if (!open[size_t(i)]->WaitOpen()) return fail("channel " + std::to_string(i + 1) + " did not open");
  }
  const double open_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - open0).count();

  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // warm-up
  const long rss1 = StatusField("VmRSS");
  const long threads1 = StatusField("Threads");

  // The anchors: libavcodec's decoders and the viewer's own decoders, one per stream.
  std::vector<std::unique_ptr<AvDecoder>> av;
  std::vector<std::unique_ptr<VideoDecoder>> own;
  std::vector<std::vector<uint8_t>> own_frames;
  for (int i = 0; i < channels; ++i) {
    av.push_back(std::make_unique<AvDecoder>(plan.width, plan.height));
    own.push_back(BenchDecoders(used_xvid)({VideoCodec::kCodecLib, plan.width, plan.height}));
    own_frames.emplace_back(size_t(plan.width) * plan.height * 2);
    if (!own.back()) return fail("cannot make the viewer's decoder for stream " + std::to_string(i + 1));
  }
  const int per_round = 25;  // one second of video of every stream
  size_t av_next = 0, own_next = 0;
  auto av_round = [&] {
    for (int p = 0; p < per_round; ++p, av_next = (av_next + 1) % rec.records.size())
      for (auto& d : av) d->Decode(rec.records[av_next].payload);
  };
  // The viewer's decoders alone, paced as the engine paces them: one thread that wakes on the pump's
  // 40 ms grid and decodes a picture of each stream into its frame (the engine's pump threads do
  // so for up to 16 streams each); its caches go cold between ticks as the engine's do. Its
  // decoding time only: the engine's own wakes are its cost.
  auto own_round = [&] {
    using namespace std::chrono;
    const auto tick = milliseconds(LivePump::kTickMs);
    double cpu = 0;
    for (int p = 0; p < per_round; ++p, own_next = (own_next + 1) % rec.records.size()) {
      const auto now = steady_clock::now().time_since_epoch();
      std::this_thread::sleep_until(steady_clock::time_point((now / tick + 1) * tick));
      const double t = ThreadCpuSeconds();
      for (int i = 0; i < channels; ++i)
        own[size_t(i)]->Decode(rec.records[own_next].payload, own_frames[size_t(i)].data());
      cpu += ThreadCpuSeconds() - t;
    }
    return cpu;
  };
  // The viewer's decoders on one thread per stream, each decoding a picture every 40 ms (for
  // information: a decode thread per channel, which the engine, playing on its pumps, does not
  // have), without network, ring, overlay or pane slots.
  std::vector<std::unique_ptr<VideoDecoder>> paced;
  std::vector<std::vector<uint8_t>> paced_frames;
  for (int i = 0; i < channels; ++i) {
    paced.push_back(BenchDecoders(used_xvid)({VideoCodec::kCodecLib, plan.width, plan.height}));
    paced_frames.emplace_back(size_t(plan.width) * plan.height * 2);
    if (!paced.back()) return fail("cannot make the paced decoder for stream " + std::to_string(i + 1));
  }
  size_t paced_next = 0;
  auto paced_round = [&] {
    std::vector<double> cpu(size_t(channels), 0.0);
    std::vector<std::thread> threads;
    for (int i = 0; i < channels; ++i)
      threads.emplace_back([&, i] {
        const double t0 = ThreadCpuSeconds();
        for (int p = 0; p < per_round; ++p) {
          const auto& record = rec.records[(paced_next + size_t(p)) % rec.records.size()];
          paced[size_t(i)]->Decode(record.payload, paced_frames[size_t(i)].data());
          std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
        cpu[size_t(i)] = ThreadCpuSeconds() - t0;
      });
    for (auto& t : threads) t.join();
    paced_next = (paced_next + per_round) % rec.records.size();
    double sum = 0;
    for (double c : cpu) sum += c;
    return sum;
  };
  // libavcodec decoding the same streams as they arrive live: one thread that wakes on a 40 ms
  // grid and decodes one picture of each stream, as a pump thread does. Its caches go cold
  // between ticks as the engine's do; libavcodec's back-to-back anchor above keeps a few streams'
  // decoders in cache.
  std::vector<std::unique_ptr<AvDecoder>> av_live;
  for (int i = 0; i < channels; ++i) av_live.push_back(std::make_unique<AvDecoder>(plan.width, plan.height));
  size_t av_live_next = 0;
  auto av_live_round = [&] {
    using namespace std::chrono;
    const auto tick = milliseconds(LivePump::kTickMs);
    double cpu = 0;
    for (int p = 0; p < per_round; ++p, av_live_next = (av_live_next + 1) % rec.records.size()) {
      const auto now = steady_clock::now().time_since_epoch();
      std::this_thread::sleep_until(steady_clock::time_point((now / tick + 1) * tick));
      const double t = ThreadCpuSeconds();
      for (auto& d : av_live) d->Decode(rec.records[av_live_next].payload);
      cpu += ThreadCpuSeconds() - t;
    }
    return cpu;
  };
  av_round();
  own_round();
  av_live_round();

  std::vector<double> engine, ffmpeg, ours, ratios, overhead, paced_ratios, fps, paced_cpu;
  std::vector<double> pump_wakes, pump_cpu, av_live_cpu, av_live_ratios;
  const int pumps = CountThreadsNamed("live-pump");
  for (int r = 0; r < rounds; ++r) {
    uint64_t shown0 = 0;
    for (auto& c : open) shown0 += c->PicturesShown();
    const ThreadUse p0 = ThreadsNamed("live-pump");
    const double c0 = ProcessCpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(window));
    const double cpu = ProcessCpuSeconds() - c0;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const ThreadUse p1 = ThreadsNamed("live-pump");
    pump_wakes.push_back(pumps > 0 ? double(p1.wakes - p0.wakes) / wall / pumps : 0.0);
    pump_cpu.push_back((p1.cpu - p0.cpu) / wall);
    uint64_t shown = 0;
    for (auto& c : open) shown += c->PicturesShown();
    shown -= shown0;
    const double video_seconds = double(shown) / (25.0 * channels);
    const double e = video_seconds > 0 ? cpu / video_seconds : 0;

    double t = ThreadCpuSeconds();
    av_round();
    const double f = ThreadCpuSeconds() - t;  // CPU per second of video of the grid
    const double o = own_round();

    const double pc = paced_round();
    paced_cpu.push_back(pc);
    const double al = av_live_round();
    av_live_cpu.push_back(al);
    av_live_ratios.push_back(al > 0 ? e / al : 0);

    engine.push_back(e);
    ffmpeg.push_back(f);
    ours.push_back(o);
    ratios.push_back(f > 0 ? e / f : 0);
    overhead.push_back(o > 0 ? e / o : 0);
    paced_ratios.push_back(pc > 0 ? e / pc : 0);
    fps.push_back(double(shown) / wall / channels);
  }
  av.clear();
  av_live.clear();
  own.clear();
  paced.clear();

  {
    std::lock_guard lock(repaint_mutex);
    done = true;
  }
  repaint_asked.notify_one();
  gui.join();
  for (auto& c : open) c->Stop();
  open.clear();
  close(to_child[1]);
  waitpid(child, nullptr, 0);

  // Opening an XviD decoder (xvidcore reading the synthetic layer header) against opening
  // libavcodec's MPEG-4 decoder at the same size.
  struct Size {
    const char* name;
    int w, h;
  } sizes[] = {{"D1 720x576", 720, 576}, {"720p 1280x720", 1280, 720}, {"1080p 1920x1080", 1920, 1080}};
  std::vector<bench::SideBySide> opens;
  for (const Size& s : sizes) {
    opens.push_back(bench::Alternate(
        5, [&] { DestroyDecoder(CreateDecoder(0, s.w, s.h)); },
        [&] { AvDecoder d(s.w, s.h); }));
  }
  std::vector<double> wakes;
  for (int r = 0; r < 3; ++r) wakes.push_back(WakeCost(pumps, LivePump::kTickMs, 1.0));
  const double wake = bench::Median(wakes);

  int connects = 0;
  const int xvid_made = XvidDecodersMadeOverReconnects(4, connects);

  DestroyAllDecoders();
  fs::remove_all(dir);

  const double e = bench::Median(engine), f = bench::Median(ffmpeg), o = bench::Median(ours);
  const double ratio = bench::Median(ratios);
  const double per_channel_mb = double(rss1 - rss0) / 1024.0 / channels;
  std::printf("live channels: %d x %dx%d MPEG-4 Part 2 at 25 pictures/s (decoder: %s), %d rounds of %.1f s\n",
              channels, plan.width, plan.height, used_xvid ? "XviD, no codec library in this build" : "codec library",
              rounds, window);
  std::printf("open: %d channels connected, head read, decoders made and playing in %.1f ms\n", channels, open_ms);
  std::printf("pictures shown: %.1f per channel per second (median)\n", bench::Median(fps));
  std::printf("steady CPU per second of video of the grid (medians): engine %.3f core, libavcodec decoding alone %.3f "
              "core, viewer decoders alone on the pump's %d ms grid %.3f core\n",
              e, f, LivePump::kTickMs, o);
  std::printf("pump threads (medians): %d, %.1f wakes per thread per second, %.3f core\n", pumps,
              bench::Median(pump_wakes), bench::Median(pump_cpu));
  std::printf("the viewer's decoders on %d threads, one picture every 40 ms each (no network, ring, overlay or "
              "pane slots): %.3f core = %.2fx libavcodec decoding\n",
              channels, bench::Median(paced_cpu), f > 0 ? bench::Median(paced_cpu) / f : 0.0);
  std::printf("libavcodec decoding the same streams as they arrive (one thread, a picture of each stream every %d "
              "ms; decoding time only, not the wakes): %.3f core = %.2fx libavcodec back to back\n",
              LivePump::kTickMs, bench::Median(av_live_cpu), f > 0 ? bench::Median(av_live_cpu) / f : 0.0);
  std::printf("thread wakes alone (%d threads waking every %d ms, doing nothing): %.3f core = %.2fx libavcodec "
              "decoding\n",
              pumps, LivePump::kTickMs, wake, f > 0 ? wake / f : 0.0);
  std::printf("memory: %.2f MB resident per channel (%.1f MB for %d channels); threads: %ld for %d channels (%.2f "
              "per channel)\n",
              per_channel_mb, double(rss1 - rss0) / 1024.0, channels, threads1 - threads0, channels,
              double(threads1 - threads0) / channels);
  for (size_t i = 0; i < opens.size(); ++i) {
    std::printf("xvid open %-16s xvidcore %8.3f ms   libavcodec mpeg4 %8.3f ms\n", sizes[i].name, opens[i].oursMs,
                opens[i].theirsMs);
  }
  std::printf("xvid decoders made over %d connections with an unchanged 432x240 two-stream head: %d\n", connects,
              xvid_made);
  // Two anchors from the same rounds: libavcodec decoding the same streams, and the viewer's own
  // decoders alone (on the pump's grid as the engine runs them, and on one paced thread per stream).
  const double own_ratio = bench::Median(overhead);
  const double paced_ratio = bench::Median(paced_ratios);
  const std::string size = std::to_string(plan.width) + "x" + std::to_string(plan.height);
  const std::string engine_cpu = "live engine CPU, " + std::to_string(channels) + " channels of " + size;
  // 36 channels, the full grid, share their pump threads best.
  const double want = channels >= 36 ? 1.3 : 1.5;
  bench::PrintRatio(engine_cpu.c_str(), "libavcodec decoding the same streams", ratio, want >= 1.5 ? "<= 1.5" : "<= 1.3",
                    ratio <= want);
  bench::PrintRatio(engine_cpu.c_str(), "the viewer's decoders alone, 40 ms grid", own_ratio, "<= 1.5",
                    own_ratio <= 1.5);
  bench::PrintRatio(engine_cpu.c_str(), "the viewer's decoders, thread each", paced_ratio, "info", true);
  bench::PrintRatio(engine_cpu.c_str(), "libavcodec decoding as the streams arrive", bench::Median(av_live_ratios),
                    "info", true);
  bench::PrintRatio("live engine CPU less the thread wakes", "libavcodec decoding the same streams",
                    f > 0 ? ratio - wake / f : 0.0, "info", true);
  bench::PrintRatio(("resident MB per " + size + " channel").c_str(), "1.2 MB", per_channel_mb / 1.2, "<= 1",
                    per_channel_mb <= 1.2);
  const double per_channel_threads = double(threads1 - threads0) / channels;
  bench::PrintRatio("threads per channel", "2", per_channel_threads / 2.0, "<= 1", per_channel_threads <= 2.0);
  const bool xvid_ok = xvid_made == 2;
  bench::PrintRatio("xvid decoders made over reconnects", "2 (made once)", xvid_made / 2.0, "1", xvid_ok);
  return ratio <= want && own_ratio <= 1.5 && per_channel_mb <= 1.2 && per_channel_threads <= 2.0 && xvid_ok ? 0 : 2;
}
