// rewindor_speed_bench: Rewindor's window playing a recording at 16X on one processor core, beside
// `ffmpeg -readrate 16` reading the same pictures on the same core.
//
// The bench pins itself (and so the ffmpeg it starts) to one core, builds a D1 MPEG-4 recording
// (the XviD path), a D1 recording of the in-house encoder (`dvrtool encode`, tag 1: the codec
// library's path) and a 1080p H.264 recording, 25 pictures a second, and plays each in the real
// PlayerWindow (Qt's offscreen platform unless QT_QPA_PLATFORM says otherwise; run it under
// xvfb-run with QT_QPA_PLATFORM=xcb for a window system) with the painter and, where a context can
// be made, with OpenGL. Both sides are timed from their first picture to their end: the window
// from its second picture (16X chosen once it knows the file's length) to the end of the file;
// ffmpeg (decoding on one thread) from its first progress report with a picture decoded to its
// last, reports 20 ms apart at most, so the figure is the rate ffmpeg really reads at, never its
// start-up taken off a whole run; its read rate is set so that it reads 16 x 25 pictures a second
// whatever clock the elementary stream gives it. For each it prints the speed reached (record time played / wall
// time), the processor time used per wall second and the pictures presented (ffmpeg: decoded) per
// second. Rounds alternate (ours, ffmpeg) and medians are printed, then the ratio of the wall time
// per second of record (ours / ffmpeg's: below 1, the window is faster) beside the target: D1 holds
// 16X; 1080p at least 12X.
//
// Usage: rewindor_speed_bench [--core N] [--seconds S] [--rounds R]
//   --core N     the core to run on (default: the last one this process may use)
//   --seconds S  recorded seconds per file (default 40)
//   --rounds R   rounds per row (default 3)
//   --only TEXT  only the recordings whose name holds TEXT
//   --draw KIND  only the painter or only opengl
//   --keep DIR   write the recordings into DIR, and take them from there when they are there
//                (a profiler then sees the playing only)
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <QOpenGLWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/common/side_by_side.h"
#include "decoding/volheader/synthetic_vol_header.h"
#include "display/opengl_probe.h"
#include "platform/temp_dir.h"
#include "recording/dvr_file_reader.h"
#include "player/app/player_window.h"
#include "tools/fixtures/recording_fixtures.h"

namespace {

namespace fs = std::filesystem;
using dvr::bench::Median;

constexpr int kFps = 25;
constexpr double kTargetSpeed = 16;

double CpuSeconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double WallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Counts the paint events a widget receives: the pictures the window presents.
class PaintCounter final : public QObject {
 public:
  long paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
};

struct Figures {
  double speed = 0;  // record time / wall time
  double cores = 0;  // processor seconds / wall second
  double shown = 0;  // pictures presented per wall second
};

struct Recording {
  std::string name;
  fs::path file;
  fs::path elementary;  // the same pictures for ffmpeg
  const char* ffmpegFormat;
  double seconds = 0;   // recorded time
  double ffmpegFps = kFps;  // the picture rate ffmpeg reads in the elementary stream
};

// The picture rate of ffmpeg's clock in an elementary stream: the step between the first two
// packets' times as its demuxer stamps them; kFps when it stamps none (raw H.264, which it
// stamps at the -framerate given).
double FfmpegPictureRate(const Recording& rec) {
  const std::string cmd = std::string("ffprobe -v quiet -f ") + rec.ffmpegFormat + " -framerate " +
                          std::to_string(kFps) + " -i '" + rec.elementary.string() +
                          "' -select_streams v:0 -show_entries packet=dts_time -read_intervals %+#2 -of csv=p=0";
  FILE* out = popen(cmd.c_str(), "r");
  if (!out) return kFps;
  double t0 = 0, t1 = 0;
  const bool read = std::fscanf(out, "%lf %lf", &t0, &t1) == 2;
  pclose(out);
  return read && t1 > t0 ? 1.0 / (t1 - t0) : kFps;
}

// One play of `rec` at 16X in a fresh window.
Figures PlayInWindow(const Recording& rec, dvr::player::RendererKind kind) {
  using dvr::player::PlayerWindow;
  dvr::player::PlayerWindowSetup setup;
  setup.renderer = kind;
  auto window = std::make_unique<PlayerWindow>(setup);
  window->show();
  PaintCounter counter;
  // The window's own event loop runs while the file plays, as in the program: it sleeps when
  // there is nothing to do.
  QEventLoop loop;
  bool ended = false;
  QObject::connect(window.get(), &PlayerWindow::playbackEnded, &loop, [&] {
    ended = true;
    loop.quit();
  });
  QTimer poll;
  poll.setInterval(5);
  window->OpenFileByPath(QString::fromStdString(rec.file.string()));
  // From the first picture on: opening (the stream probe) is not playing. 16X is chosen once the
  // window knows the file's length, as a user would.
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (window->DurationMs() != 0 && window->Picture().generation() >= 2) loop.quit();
  });
  QTimer::singleShot(60000, &loop, &QEventLoop::quit);
  poll.start();
  loop.exec();
  poll.stop();
  if (window->DurationMs() == 0) return {};
  window->RunCommand(dvr::player::cmd::kSpeed16X);
  window->Renderer()->surface()->installEventFilter(&counter);
  const std::uint32_t from = window->Player()->GetPlayPosition();
  const double wall0 = WallSeconds(), cpu0 = CpuSeconds(RUSAGE_SELF);
  if (!ended) loop.exec();
  const double wall = WallSeconds() - wall0, cpu = CpuSeconds(RUSAGE_SELF) - cpu0;
  const double played = rec.seconds - from / 1000.0;
  Figures f{played / wall, cpu / wall, counter.paints / wall};
  window->Renderer()->surface()->removeEventFilter(&counter);
  window.reset();
  QApplication::processEvents();
  return f;
}

// ffmpeg reading the elementary stream at 16 times the recording's rate and decoding every picture
// on one thread, timed by its own progress reports (every 20 ms at most): from the first report
// with a picture decoded to the last, and the pictures decoded between them. ffmpeg paces by the
// stream's own clock: an MPEG-4 stream behind our layer header (time base 1/30) it reads as 30
// pictures a second, so its read rate is scaled to give 16 x 25 pictures a second.
Figures PlayInFfmpeg(const Recording& rec) {
  char readrate[32];
  std::snprintf(readrate, sizeof readrate, "%.4f", kTargetSpeed * kFps / rec.ffmpegFps);
  const std::string cmd = std::string("ffmpeg -hide_banner -loglevel fatal -nostdin -nostats -threads 1 -readrate ") +
                          readrate + " -f " +
                          rec.ffmpegFormat + " -framerate " + std::to_string(kFps) + " -i '" +
                          rec.elementary.string() + "' -progress pipe:1 -stats_period 0.02 -f null -";
  const double wall0 = WallSeconds(), cpu0 = CpuSeconds(RUSAGE_CHILDREN);
  FILE* progress = popen(cmd.c_str(), "r");
  if (!progress) return {};
  long frame = 0, firstFrame = -1, lastFrame = -1;
  double firstAt = 0, lastAt = 0;
  char line[256];
  while (std::fgets(line, sizeof line, progress)) {
    if (!std::strncmp(line, "frame=", 6)) frame = std::atol(line + 6);
    if (std::strncmp(line, "progress=", 9) != 0 || frame < 1) continue;
    const double now = WallSeconds();
    if (firstFrame < 0) {
      firstFrame = frame;
      firstAt = now;
    }
    lastFrame = frame;
    lastAt = now;
  }
  const int status = pclose(progress);
  const double wall = WallSeconds() - wall0, cpu = CpuSeconds(RUSAGE_CHILDREN) - cpu0;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || lastFrame <= firstFrame || lastAt <= firstAt) return {};
  const double span = lastAt - firstAt;
  return {double(lastFrame - firstFrame) / kFps / span, cpu / wall, double(lastFrame - firstFrame) / span};
}

void WriteElementary(const fs::path& to, const std::vector<std::uint8_t>& head,
                     const std::vector<dvr::fixtures::FixtureRecord>& records) {
  std::ofstream out(to, std::ios::binary);
  out.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
  for (const auto& r : records)
    if (r.header.type() == dvr::RECORD_VIDEO)
      out.write(reinterpret_cast<const char*>(r.payload.data()), static_cast<std::streamsize>(r.payload.size()));
}

std::optional<Recording> Make(const std::string& name, dvr::fixtures::RecordingPlan plan, const fs::path& dir) {
  plan.frameIntervalMs = 1000 / kFps;
  plan.audioEvery = 0;
  const bool h264 = plan.codec == dvr::fixtures::VideoCodec::H264;
  Recording r;
  r.name = name;
  r.file = dir / (name + "-" + std::to_string(plan.frames) + ".dvr");
  r.elementary = dir / (name + "-" + std::to_string(plan.frames) + (h264 ? ".h264" : ".m4v"));
  r.ffmpegFormat = h264 ? "h264" : "m4v";
  r.seconds = double(plan.frames) / kFps;
  if (fs::exists(r.file) && fs::exists(r.elementary)) return r;
  const auto rec = dvr::fixtures::BuildRecording(plan);
  if (!rec.ok()) {
    std::printf("%s: cannot encode: %s\n", name.c_str(), rec.error.c_str());
    return std::nullopt;
  }
  dvr::fixtures::WriteRecordingFile(r.file, rec);
  std::vector<std::uint8_t> head;
  if (!h264) {
    const auto vol = dvr::MakeSyntheticVolHeader(plan.width, plan.height);
    head.assign(vol->begin(), vol->end());
  }
  WriteElementary(r.elementary, head, rec.records);
  return r;
}

// A recording of the in-house encoder: `dvrtool encode` with the fixtures' pattern, tag 1 (12-byte
// record headers, so the players decode it with the codec library), and its pictures as an
// elementary stream for ffmpeg (behind our layer header unless the encoder wrote its own).
std::optional<Recording> MakeInHouse(const std::string& name, int width, int height, int frames, const fs::path& dir) {
  Recording r;
  r.name = name;
  r.file = dir / (name + "-" + std::to_string(frames) + ".dvr");
  r.elementary = dir / (name + "-" + std::to_string(frames) + ".m4v");
  r.ffmpegFormat = "m4v";
  r.seconds = double(frames) / kFps;
  if (fs::exists(r.file) && fs::exists(r.elementary)) return r;
  const std::string cmd = std::string("'") + DVRTOOL_PATH + "' encode '" + r.file.string() + "' --size " +
                          std::to_string(width) + "x" + std::to_string(height) + " --frames " +
                          std::to_string(frames) + " --q 8 --tag 1 > /dev/null";
  const int status = std::system(cmd.c_str());
  dvr::DvrFileReader reader;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || reader.Open(r.file) != dvr::DvrError::None ||
      reader.header().tag != 1) {
    std::printf("%s: dvrtool encode did not write a tag 1 recording\n", name.c_str());
    return std::nullopt;
  }
  std::vector<dvr::fixtures::FixtureRecord> records;
  dvr::DvrRecordRead record;
  std::vector<std::uint8_t> payload;
  while (reader.ReadRecord(record, payload) == dvr::DvrError::None)
    records.push_back({record.header, payload});
  std::vector<std::uint8_t> head;
  const auto& first = records.empty() ? payload : records.front().payload;
  bool ownHeader = false;  // a video object layer start code (00 00 01 2x) in the first picture's head
  for (std::size_t i = 0; i + 3 < std::min<std::size_t>(first.size(), 64) && !ownHeader; ++i)
    ownHeader = first[i] == 0 && first[i + 1] == 0 && first[i + 2] == 1 && (first[i + 3] & 0xF0) == 0x20;
  if (!ownHeader) {
    const auto vol = dvr::MakeSyntheticVolHeader(width, height);
    head.assign(vol->begin(), vol->end());
  }
  WriteElementary(r.elementary, head, records);
  return r;
}

int PinnedCore(int wanted) {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return -1;
  int core = -1;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &set) && (wanted < 0 || c == wanted)) core = c;
  if (core < 0) return -1;
  CPU_ZERO(&set);
  CPU_SET(core, &set);
  return sched_setaffinity(0, sizeof set, &set) == 0 ? core : -1;
}

}  // namespace

int main(int argc, char** argv) {
  int wantedCore = -1, seconds = 40, rounds = 3;
  std::string only, keep, draw;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--core")) wantedCore = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--only")) only = argv[i + 1];
    else if (!std::strcmp(argv[i], "--keep")) keep = argv[i + 1];
    else if (!std::strcmp(argv[i], "--draw")) draw = argv[i + 1];
    else if (!std::strcmp(argv[i], "--seconds")) seconds = std::max(4, std::atoi(argv[i + 1]));
    else if (!std::strcmp(argv[i], "--rounds")) rounds = std::max(1, std::atoi(argv[i + 1]));
  }
  // Pinned before Qt or any decoder starts a thread: every thread of the run shares the one core.
  const int core = PinnedCore(wantedCore);
  if (core < 0) {
    std::fprintf(stderr, "rewindor_speed_bench: cannot pin to core %d\n", wantedCore);
    return 1;
  }
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("DVR_AUDIO_DEVICE", "null", 0);
  QApplication app(argc, argv);
  dvr::platform::TempDir temp("rewindor-speed-bench");
  const fs::path dir = keep.empty() ? temp.path() : fs::path(keep);
  fs::create_directories(dir);

  std::vector<Recording> recordings;
  {
    dvr::fixtures::RecordingPlan d1;
    d1.codec = dvr::fixtures::VideoCodec::Mpeg4Part2;
    d1.width = 704;
    d1.height = 576;
    d1.frames = seconds * kFps;
    d1.keyInterval = 50;
    if (auto r = Make("d1-mpeg4-xvid", d1, dir)) recordings.push_back(*r);
    if (auto r = MakeInHouse("d1-mpeg4-codeclib", 704, 576, seconds * kFps, dir)) recordings.push_back(*r);
    dvr::fixtures::RecordingPlan hd;
    hd.codec = dvr::fixtures::VideoCodec::H264;
    hd.width = 1920;
    hd.height = 1080;
    hd.frames = seconds * kFps;
    hd.keyInterval = 50;
    if (auto r = Make("1080p-h264", hd, dir)) recordings.push_back(*r);
  }

  std::vector<dvr::player::RendererKind> kinds{dvr::player::RendererKind::Painter};
  const dvr::OpenGlInfo gl = dvr::ProbeOpenGl();
  if (gl.available) kinds.push_back(dvr::player::RendererKind::OpenGl);
  for (Recording& rec : recordings) rec.ffmpegFps = FfmpegPictureRate(rec);
  std::printf("16X on core %d (%s), %d s per file, %d rounds; OpenGL: %s\n", core,
              qPrintable(QGuiApplication::platformName()), seconds, rounds,
              gl.available ? gl.renderer.c_str() : "none");
  for (const Recording& rec : recordings) {
    if (rec.name.find(only) == std::string::npos) continue;
    for (auto kind : kinds) {
      if (!draw.empty() && draw != (kind == dvr::player::RendererKind::OpenGl ? "opengl" : "painter")) continue;
      std::vector<double> speed, cores, shown, fSpeed, fCores, fShown, ratios;
      for (int r = 0; r < rounds; ++r) {
        const Figures ours = PlayInWindow(rec, kind);
        const Figures theirs = PlayInFfmpeg(rec);
        speed.push_back(ours.speed);
        cores.push_back(ours.cores);
        shown.push_back(ours.shown);
        fSpeed.push_back(theirs.speed);
        fCores.push_back(theirs.cores);
        fShown.push_back(theirs.shown);
        // Wall time per second of record, ours / ffmpeg's, pair by pair.
        ratios.push_back(ours.speed > 0 ? theirs.speed / ours.speed : 0);
      }
      const double s = Median(speed);
      const char* drawn = kind == dvr::player::RendererKind::OpenGl ? "opengl" : "painter";
      std::printf("%-17s %-7s Rewindor %5.1fX %4.2f core %5.1f pictures/s shown | ffmpeg -readrate %.2f (its clock "
                  "%.0f/s) %5.1fX %4.2f core %5.1f pictures/s decoded\n",
                  rec.name.c_str(), drawn, s, Median(cores), Median(shown), kTargetSpeed * kFps / rec.ffmpegFps,
                  rec.ffmpegFps, Median(fSpeed), Median(fCores), Median(fShown));
      const bool hd = rec.name.find("1080p") != std::string::npos;
      const double want = hd ? 12 : kTargetSpeed;
      const std::string what = "Rewindor 16X wall time, " + rec.name + " " + drawn;
      char target[64];
      std::snprintf(target, sizeof target, "speed %.1fX >= %.0fX", s, want);
      dvr::bench::PrintRatio(what.c_str(), "ffmpeg at 16X, 1 thread", Median(ratios), target, s >= want);
    }
  }
  return 0;
}
