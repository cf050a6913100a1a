// display_path_bench: the viewer's whole display path at 16 and 36 panes of the two-stream shape
// recorders send (MPEG-4 sub stream 432 x 240, main stream 1280 x 720, 25 pictures a second each),
// beside the same pictures decoded by libavcodec and drawn by Qt's painter.
//
// Ours: the real Telvista under an Xvfb of its own (1280 x 1024, no GPU: Mesa's software
// rasteriser), its default site a recorder simulator (tools/recorder-sim) whose every camera
// streams a recording made by `dvrtool make v2-mpeg4-432x240-dual`, every camera playing in its
// pane (the viewer's auto-play), once with the OpenGL default and once with the painter
// (`[PLAY] DISPLAY=GDI`). After a warm-up it is watched for a fixed time: the whole process's CPU
// (cores, from /proc), its resident memory less that of the same window connected with no pane
// playing (auto-play off), per pane, and the pictures it presented per second beside those its
// decoding threads handed to the panes in the same seconds (its own count, DVR_PRESENTED_PICTURES,
// over exactly the watched seconds).
// The anchor, run in this process on one thread in alternating rounds with ours: libavcodec (one
// thread) decoding the sub stream each pane shows, converted to RGB32 by libswscale and drawn with
// QPainter into a QImage of the pane's size, per picture; its CPU per second of video (cores),
// its memory per pane (the heap its decoders and images take) and its pictures per second (every
// picture, by construction).
// Targets printed beside the figures: at 36 panes every decoded picture presented (the recorder
// sends 25 per pane per second, each to be decoded and shown), at most 1.0 core for the whole
// process, at most 4 MB per pane not enlarged; at 16 panes at most 0.6 core.
//
// Usage: display_path_bench [--seconds S] [--warmup W] [--rounds R] [--panes N] [--draw opengl|painter]
//   --seconds S  watched seconds per run (default 10)
//   --warmup W   seconds after start before watching (default 6)
//   --rounds R   alternating rounds per row (default 1)
//   --panes N    only the row of N panes (16 or 36)
//   --draw KIND  only the OpenGL or only the painter runs
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/side_by_side.h"
#include "decoding/volheader/synthetic_vol_header.h"
#include "platform/temp_dir.h"
#include "recording/dvr_file_reader.h"
#include "viewer/app/panes/pane_grid.h"
#include "viewer/app/window/video_geometry.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr int kScreenWidth = 1280, kScreenHeight = 1024;
constexpr int kFps = 25;
constexpr int kSubWidth = 432, kSubHeight = 240;

void Sleep(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Starts `args` with `env` added to this process's environment, its output to `log`.
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, const fs::path& log) {
  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e) envStrings.emplace_back(*e);
  envStrings.insert(envStrings.end(), env.begin(), env.end());
  std::vector<char*> argv, envp;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const auto& e : envStrings) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

void Stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    Sleep(0.1);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// CPU seconds (user + system) of a process, from /proc; negative when it is gone.
double ProcessCpuSeconds(pid_t pid) {
  const std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 2));
  std::string f;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> f; ++i) {
    if (i == 14) utime = std::stoull(f);
    if (i == 15) stime = std::stoull(f);
  }
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// Resident memory of a process (VmRSS), MB.
double ResidentMb(pid_t pid) {
  std::istringstream status(ReadText("/proc/" + std::to_string(pid) + "/status"));
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  return 0;
}

// Three free consecutive ports on loopback (the simulator's control, stream and file ports).
int FreePorts() {
  for (int p = 21000; p < 31000; p += 3) {
    bool ok = true;
    for (int q = p; q < p + 3 && ok; ++q) {
      const int s = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(uint16_t(q));
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ok = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
      close(s);
    }
    if (ok) return p;
  }
  return -1;
}

bool WaitForPort(int port, double seconds) {
  for (const double end = Now() + seconds; Now() < end; Sleep(0.05)) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool up = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    if (up) return true;
  }
  return false;
}

struct Figures {
  double cores = 0;         // CPU per wall second (ours) or per second of video (the anchor)
  double residentMb = 0;    // resident memory at the end (ours) or its growth (the anchor)
  double presented = 0;     // pictures presented per second
  double handed = 0;        // pictures decoded and handed to the panes per second (ours)
  long missing = 0;         // pictures handed to the panes and not presented (ours)
  bool ok = false;
};

// One Telvista run: warm-up, then `seconds` watched.
Figures RunTelvista(const fs::path& dir, int port, const std::string& display, bool painter, bool autoPlay,
                    double warmup, double seconds) {
  const fs::path config = dir / "config";
  fs::remove_all(config);
  fs::create_directories(config);
  {
    std::ofstream ini(config / "zuvevave.ini");
    ini << "[LOCATION]\nnum=1\npos0=Simulator\nip0=127.0.0.1\nuser0=admin\nps0=admin\nport10=" << port
        << "\nport20=" << port + 1 << "\nport30=" << port + 2 << "\n[DEFAULT]\nip=127.0.0.1\nport=" << port
        << "\n[PLAY]\nDISPLAY=" << (painter ? "GDI" : "DIRECTDRAW") << "\nAUTOPLAY=" << (autoPlay ? "TRUE" : "FALSE")
        << "\n";
  }
  const fs::path log = dir / "telvista.log";
  char skip[32];
  std::snprintf(skip, sizeof skip, "%.3f", warmup);
  const pid_t pid = Spawn({TELVISTA_PATH}, {"DISPLAY=" + display, "QT_QPA_PLATFORM=xcb", "DVR_CONFIG_DIR=" + config.string(),
                                            "DVR_DATA_DIR=" + (dir / "data").string(), "DVR_AUDIO_DEVICE=null",
                                            std::string("DVR_PRESENTED_PICTURES=") + skip + "," +
                                                std::to_string(seconds)},
                          log);
  if (pid <= 0) return {};
  const double start = Now();
  Sleep(warmup);
  const double cpu0 = ProcessCpuSeconds(pid), wall0 = Now();
  Sleep(seconds);
  const double cpu1 = ProcessCpuSeconds(pid), wall1 = Now();
  Figures f;
  f.residentMb = ResidentMb(pid);
  f.cores = cpu0 >= 0 && cpu1 >= cpu0 ? (cpu1 - cpu0) / (wall1 - wall0) : 0;
  // The count's span starts at the program's own start, a little after ours: it ends before the
  // program is told to exit, so its end is all pictures and no shutdown.
  Sleep(1);
  Stop(pid);
  const std::string out = ReadText(log);
  const auto at = out.find("presented pictures: ");
  long pictures = 0, handed = 0;
  double over = 0;
  if (at != std::string::npos)
    std::sscanf(out.c_str() + at, "presented pictures: %ld of %ld handed to the panes in %lf s", &pictures, &handed,
                &over);
  f.presented = over > 0 ? double(pictures) / over : 0;
  f.handed = over > 0 ? double(handed) / over : 0;
  f.missing = handed - pictures;
  f.ok = cpu1 >= 0 && at != std::string::npos && over > 0;
  if (!f.ok) std::printf("Telvista did not run %.0f s (log %s):\n%s\n", Now() - start, log.c_str(), out.c_str());
  return f;
}

// The anchor's panes: a libavcodec MPEG-4 decoder (one thread) and a QImage of the pane's size each,
// one RGB32 picture and one libswscale context shared.
class Anchor {
 public:
  Anchor(int panes, int paneWidth, int paneHeight, const std::vector<Bytes>& pictures) : pictures_(pictures) {
    const auto vol = dvr::MakeSyntheticVolHeader(kSubWidth, kSubHeight);
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG4);
    for (int i = 0; i < panes; ++i) {
      AVCodecContext* c = avcodec_alloc_context3(codec);
      c->thread_count = 1;
      c->extradata = static_cast<uint8_t*>(av_mallocz(vol->size() + AV_INPUT_BUFFER_PADDING_SIZE));
      std::memcpy(c->extradata, vol->data(), vol->size());
      c->extradata_size = int(vol->size());
      avcodec_open2(c, codec, nullptr);
      decoders_.push_back(c);
      targets_.emplace_back(paneWidth, paneHeight, QImage::Format_RGB32);
      targets_.back().fill(Qt::black);
    }
    rgb_ = QImage(kSubWidth, kSubHeight, QImage::Format_RGB32);
    sws_ = sws_getContext(kSubWidth, kSubHeight, AV_PIX_FMT_YUV420P, kSubWidth, kSubHeight, AV_PIX_FMT_BGRA,
                          SWS_POINT, nullptr, nullptr, nullptr);
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    for (const Bytes& p : pictures_) {
      padded_.push_back(p);
      padded_.back().resize(p.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    }
  }
  ~Anchor() {
    for (AVCodecContext* c : decoders_) avcodec_free_context(&c);
    sws_freeContext(sws_);
    av_packet_free(&packet_);
    av_frame_free(&frame_);
  }

  // `seconds` of video of every pane, picture by picture in turn, as the panes show them; thread
  // CPU seconds per second of video.
  double Play(double seconds) {
    const int count = int(seconds * kFps);
    const double t0 = ThreadCpuSeconds();
    for (int i = 0; i < count; ++i, next_ = (next_ + 1) % padded_.size()) {
      for (size_t k = 0; k < decoders_.size(); ++k) {
        packet_->data = padded_[next_].data();
        packet_->size = int(pictures_[next_].size());
        avcodec_send_packet(decoders_[k], packet_);
        while (avcodec_receive_frame(decoders_[k], frame_) == 0) {
          uint8_t* to[4] = {rgb_.bits(), nullptr, nullptr, nullptr};
          const int toStride[4] = {int(rgb_.bytesPerLine()), 0, 0, 0};
          sws_scale(sws_, frame_->data, frame_->linesize, 0, kSubHeight, to, toStride);
          QPainter p(&targets_[k]);
          p.drawImage(targets_[k].rect(), rgb_);
          av_frame_unref(frame_);
        }
      }
    }
    return (ThreadCpuSeconds() - t0) / seconds;
  }

 private:
  const std::vector<Bytes>& pictures_;
  std::vector<Bytes> padded_;
  std::vector<AVCodecContext*> decoders_;
  std::vector<QImage> targets_;
  QImage rgb_;
  SwsContext* sws_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
  size_t next_ = 0;
};

// The heap this process has in use, MB: the anchor's memory is its growth, which a row's panes
// reusing the memory an earlier row freed does not hide (as resident memory would).
double HeapInUseMb() {
  const struct mallinfo2 m = mallinfo2();
  return double(m.uordblks + m.hblkhd) / (1024.0 * 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 10, warmup = 6;
  int rounds = 1, onlyPanes = 0;
  std::string draw;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--seconds")) seconds = std::max(1.0, std::atof(argv[i + 1]));
    else if (!std::strcmp(argv[i], "--warmup")) warmup = std::max(1.0, std::atof(argv[i + 1]));
    else if (!std::strcmp(argv[i], "--rounds")) rounds = std::max(1, std::atoi(argv[i + 1]));
    else if (!std::strcmp(argv[i], "--panes")) onlyPanes = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--draw")) draw = argv[i + 1];
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 1);  // this process only paints into images
  av_log_set_level(AV_LOG_FATAL);  // our layer header has no marker bits past its size: a warning per decoder
  QGuiApplication app(argc, argv);
  dvr::platform::TempDir temp("display-path-bench");
  const fs::path dir = temp.path();

  // The two-stream recording every camera streams, looped: 10 s of each stream.
  const fs::path recording = dir / "two-stream.dvr";
  if (std::system((std::string("'") + DVRTOOL_PATH + "' make v2-mpeg4-432x240-dual '" + recording.string() +
                   "' --frames 250 > /dev/null")
                      .c_str()) != 0) {
    std::fprintf(stderr, "display_path_bench: dvrtool make failed\n");
    return 1;
  }
  std::vector<Bytes> sub;  // the sub stream's pictures, which the panes show
  {
    dvr::DvrFileReader reader;
    dvr::DvrRecordRead record;
    Bytes payload;
    if (reader.Open(recording) != dvr::DvrError::None) return 1;
    while (reader.ReadRecord(record, payload) == dvr::DvrError::None)
      if (record.header.type() == dvr::RECORD_SUB_VIDEO) sub.push_back(payload);
  }
  if (sub.empty()) {
    std::fprintf(stderr, "display_path_bench: the recording has no sub stream\n");
    return 1;
  }

  // An X server of our own, on a display number it picks.
  int displayPipe[2];
  if (pipe(displayPipe) != 0) return 1;
  const pid_t xvfb = Spawn({"/usr/bin/Xvfb", "-displayfd", std::to_string(displayPipe[1]), "-screen", "0",
                            std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24", "-nolisten",
                            "tcp"},
                           {}, dir / "xvfb.log");
  close(displayPipe[1]);
  char number[16] = {};
  const ssize_t got = read(displayPipe[0], number, sizeof number - 1);
  close(displayPipe[0]);
  if (xvfb <= 0 || got <= 0) {
    std::fprintf(stderr, "display_path_bench: Xvfb did not start\n");
    Stop(xvfb);
    return 1;
  }
  const std::string display = ":" + std::to_string(std::atoi(number));

  const dvr::viewer::VideoAreaRect area = dvr::viewer::ComputeVideoArea(kScreenWidth, kScreenHeight);
  std::printf("display path: Telvista on Xvfb %dx%d (video area %dx%d), two-stream cameras (sub %dx%d, main "
              "1280x720, MPEG-4, %d pictures/s), %.0f s watched after %.0f s, %d round(s)\n",
              kScreenWidth, kScreenHeight, area.width, area.height, kSubWidth, kSubHeight, kFps, seconds, warmup,
              rounds);
  bool allMet = true;
  for (const int panes : {16, 36}) {
    if (onlyPanes && onlyPanes != panes) continue;
    const int perSide = panes == 16 ? 4 : 6;
    const dvr::viewer::PaneRect cell = dvr::viewer::PainterPaneRect(area.width, area.height, perSide, 0);
    const int paneWidth = cell.Width() - 1, paneHeight = cell.Height() - 1;
    const int port = FreePorts();
    const pid_t sim = Spawn({RECORDER_SIM_PATH, "--port", std::to_string(port), "--cameras", std::to_string(panes),
                             "--live", recording.string()},
                            {}, dir / "recorder-sim.log");
    if (sim <= 0 || !WaitForPort(port, 10)) {
      std::fprintf(stderr, "display_path_bench: the recorder simulator did not start\n");
      Stop(sim);
      Stop(xvfb);
      return 1;
    }
    // The anchor's panes, made once per row: their memory is the heap they add to this process.
    const double heap0 = HeapInUseMb();
    Anchor anchor(panes, paneWidth, paneHeight, sub);
    anchor.Play(1.0);
    const double anchorMbPerPane = (HeapInUseMb() - heap0) / panes;
    const double anchorSeconds = std::min(seconds, 4.0);

    for (const bool painter : {false, true}) {
      const char* kind = painter ? "painter" : "opengl";
      if (!draw.empty() && draw != kind) continue;
      // The same window connected, no pane playing: the memory the panes add is above it.
      const Figures idle = RunTelvista(dir, port, display, painter, false, warmup, 2);
      std::vector<double> cores, shown, handed, missing, mb, rss, anchorCores, ratios;
      for (int r = 0; r < rounds; ++r) {
        const Figures ours = RunTelvista(dir, port, display, painter, true, warmup, seconds);
        const double theirs = anchor.Play(anchorSeconds);
        if (!ours.ok) continue;
        cores.push_back(ours.cores);
        shown.push_back(ours.presented);
        handed.push_back(ours.handed);
        missing.push_back(double(ours.missing));
        mb.push_back((ours.residentMb - idle.residentMb) / panes);
        rss.push_back(ours.residentMb);
        anchorCores.push_back(theirs);
        ratios.push_back(theirs > 0 ? ours.cores / theirs : 0);
      }
      if (cores.empty()) {
        allMet = false;
        continue;
      }
      const double c = dvr::bench::Median(cores), s = dvr::bench::Median(shown), m = dvr::bench::Median(mb);
      const double h = dvr::bench::Median(handed), lost = dvr::bench::Median(missing);
      const double sent = double(panes) * kFps;
      std::printf("%2d panes %-7s Telvista %5.2f cores, %6.1f pictures/s presented of %6.1f decoded (%4.0f sent; "
                  "%.0f decoded and not presented in %.0f s), %5.2f MB per pane (%.0f MB resident, %.0f MB with no "
                  "pane playing) | libavcodec + QPainter %dx%d, 1 thread: %5.2f cores, %4.0f pictures/s drawn, "
                  "%5.2f MB heap per pane\n",
                  panes, kind, c, s, h, sent, lost, seconds, m, dvr::bench::Median(rss), idle.residentMb, paneWidth,
                  paneHeight, dvr::bench::Median(anchorCores), sent, anchorMbPerPane);
      const std::string row = "Telvista " + std::to_string(panes) + " panes " + kind;
      char target[64];
      const double maxCores = panes >= 36 ? 1.0 : 0.6;
      std::snprintf(target, sizeof target, "%.2f cores <= %.1f", c, maxCores);
      dvr::bench::PrintRatio((row + ", CPU").c_str(), "libavcodec + QPainter, 1 thread", dvr::bench::Median(ratios),
                             target, c <= maxCores);
      allMet = allMet && c <= maxCores;
      if (panes >= 36) {
        // A picture handed to its pane just before the watched seconds end is presented just after:
        // at most one a pane is in flight.
        std::snprintf(target, sizeof target, "%.0f not presented <= %d in flight", lost, panes);
        dvr::bench::PrintRatio((row + ", pictures presented").c_str(), "pictures decoded for the panes",
                               h > 0 ? s / h : 0, target, lost <= panes);
        std::snprintf(target, sizeof target, "%.2f MB <= 4 MB", m);
        dvr::bench::PrintRatio((row + ", memory per pane").c_str(), "libavcodec + QPainter, 1 thread",
                               anchorMbPerPane > 0 ? m / anchorMbPerPane : 0, target, m <= 4.0);
        allMet = allMet && lost <= panes && m <= 4.0;
      }
    }
    Stop(sim);
  }
  Stop(xvfb);
  return allMet ? 0 : 2;
}
