// Remuxor side by side with `ffmpeg -c copy` moving the same pictures from one container to another.
//
// A recording of real MPEG-4 Part 2 pictures is generated in a temporary folder (a pool of encoded
// pictures repeated until the file reaches the wanted size; nothing is kept). Remuxor converts it
// once; the Matroska file it wrote is ffmpeg's input, so both programs read and write the same
// amount of the same pictures. Then, for each case, the two programs run in alternating rounds
// (Remuxor, ffmpeg, Remuxor, ffmpeg ...) so that a drift of the shared machine hits both alike, and
// the medians are printed with the median of the pair-by-pair ratios:
//   - new output: the output file is removed before each run;
//   - existing output: the previous run's output is still there and is replaced (its pages are
//     dropped from the page cache first, for both programs alike: an older file is rarely cached);
// each in two regimes: warm (the input is in the page cache) and streaming (the input's pages are
// dropped before each run, so it is read from the disk). Before every run the file system is synced,
// so neither program pays for the other's write-back.
//
// Two times are taken of every run: until the program exits, and until its output is on stable
// storage (the launcher syncs the output file right after the exit, inside the timing). Remuxor
// syncs its file itself before the rename (it tells the backup window only then), so its two times
// are the same; ffmpeg exits with its file still in the page cache, so its first time leaves out
// the writing of its output to the disk, which its second time includes. The target is judged on
// both ratios; the second compares the same work.
//
// Peak memory (maximum resident set) is printed for two recording sizes to show that Remuxor's
// stays flat.
//
//   remuxor_bench [--megabytes N] [--rounds N] [--keep]   (default 1024 MB, 5 rounds; 0 rounds: memory only)
// --keep leaves the generated files in place (for profiling one program by hand) and says where.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "recording/dvr_file_writer.h"
#include "tools/fixtures/media_encoder.h"

namespace {

namespace fs = std::filesystem;
using dvr::fixtures::EncodedVideo;

// Remuxor must take at most this fraction of ffmpeg's time.
constexpr double kTargetRatio = 0.8;

struct Measure {
  double seconds = 0;         // until the program exited
  double synced_seconds = 0;  // until its output was on stable storage as well
  long peak_kib = 0;
  int exit_code = -1;
};

// Starts the measured programs. A process's peak memory includes the memory of the process it was
// forked from, so the programs are started by a small launcher forked before the bench encodes
// anything; its own floor is measured with /bin/true and printed.
class Launcher {
 public:
  Launcher() {
    int requests[2], replies[2];
    if (::pipe(requests) != 0 || ::pipe(replies) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(requests[1]);
      ::close(replies[0]);
      Serve(requests[0], replies[1]);
      std::_Exit(0);
    }
    ::close(requests[0]);
    ::close(replies[1]);
    to_ = requests[1];
    from_ = replies[0];
  }
  ~Launcher() {
    ::close(to_);
    ::close(from_);
    ::waitpid(pid_, nullptr, 0);
  }

  // Runs a program (no shell) and measures its wall time and peak resident memory; when `output`
  // is given, that file is synced after the exit and the time until then is taken as well.
  Measure Run(const std::vector<std::string>& argv, const std::string& output = {}) {
    std::string request = output + '\0';
    for (const std::string& a : argv) request += a + '\0';
    const std::uint32_t size = std::uint32_t(request.size());
    Measure m;
    if (!WriteAll(to_, &size, sizeof(size)) || !WriteAll(to_, request.data(), size) || !ReadAll(from_, &m, sizeof(m)))
      m.exit_code = -1;
    return m;
  }

 private:
  static bool WriteAll(int fd, const void* data, std::size_t size) {
    return ::write(fd, data, size) == ssize_t(size);
  }
  static bool ReadAll(int fd, void* data, std::size_t size) {
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
      const ssize_t n = ::read(fd, bytes, size);
      if (n <= 0) return false;
      bytes += n;
      size -= std::size_t(n);
    }
    return true;
  }
  static void Serve(int requests, int replies) {
    std::uint32_t size = 0;
    while (ReadAll(requests, &size, sizeof(size))) {
      std::string request(size, '\0');
      if (!ReadAll(requests, request.data(), size)) return;
      const std::string output = request.c_str();
      std::vector<char*> args;
      for (std::size_t at = output.size() + 1; at < request.size(); at = request.find('\0', at) + 1)
        args.push_back(&request[at]);
      args.push_back(nullptr);
      const auto start = std::chrono::steady_clock::now();
      const pid_t child = ::fork();
      if (child == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        ::execv(args[0], args.data());
        std::_Exit(127);
      }
      int status = 0;
      rusage usage{};
      ::wait4(child, &status, 0, &usage);
      Measure m;
      m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (!output.empty()) {
        const int fd = ::open(output.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
          ::fsync(fd);
          ::close(fd);
        }
      }
      m.synced_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      m.peak_kib = usage.ru_maxrss;
      m.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      if (!WriteAll(replies, &m, sizeof(m))) return;
    }
  }

  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
};

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Drops the file's pages from the page cache (they are clean: written and synced before).
void DropFromCache(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  ::fdatasync(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

struct Side {
  std::vector<std::string> argv;
  fs::path input;
  fs::path output;
};

struct Comparison {
  double ours_s = 0, theirs_s = 0, ratio = 0;                      // until the exit
  double ours_synced_s = 0, theirs_synced_s = 0, synced_ratio = 0;  // until the output is on stable storage
  long ours_peak_kib = 0, theirs_peak_kib = 0;
  bool ok = true;
};

// `rounds` alternating pairs after one warm-up run of each.
Comparison Alternate(Launcher& launcher, const Side& ours, const Side& theirs, bool existing_output, bool streaming,
                     int rounds) {
  auto run = [&](const Side& side) {
    std::error_code ignored;
    if (!existing_output) fs::remove(side.output, ignored);
    if (existing_output) DropFromCache(side.output);
    if (streaming) DropFromCache(side.input);
    ::sync();
    return launcher.Run(side.argv, side.output.string());
  };
  Comparison c;
  std::vector<double> a, b, ratios, a_synced, b_synced, synced_ratios;
  for (int r = -1; r < rounds; ++r) {
    const Measure x = run(ours);
    const Measure y = run(theirs);
    if (x.exit_code != 0 || y.exit_code != 0) {
      std::fprintf(stderr, "a conversion failed (Remuxor %d, ffmpeg %d)\n", x.exit_code, y.exit_code);
      c.ok = false;
      return c;
    }
    c.ours_peak_kib = std::max(c.ours_peak_kib, x.peak_kib);
    c.theirs_peak_kib = std::max(c.theirs_peak_kib, y.peak_kib);
    if (r < 0) continue;  // warm-up
    a.push_back(x.seconds);
    b.push_back(y.seconds);
    ratios.push_back(x.seconds / y.seconds);
    a_synced.push_back(x.synced_seconds);
    b_synced.push_back(y.synced_seconds);
    synced_ratios.push_back(x.synced_seconds / y.synced_seconds);
  }
  c.ours_s = Median(a);
  c.theirs_s = Median(b);
  c.ratio = Median(ratios);
  c.ours_synced_s = Median(a_synced);
  c.theirs_synced_s = Median(b_synced);
  c.synced_ratio = Median(synced_ratios);
  return c;
}

// Writes a V2 recording of `bytes` or more from the picture pool, 25 pictures a second.
bool WriteBigRecording(const fs::path& path, const EncodedVideo& pool, int width, int height, std::uint64_t bytes) {
  dvr::DvrFileHeader head;
  head.width = std::uint32_t(width);
  head.height = std::uint32_t(height);
  head.tag = dvr::FORMAT_TAG_V2;
  dvr::DvrFileWriter writer;
  if (writer.Create(path, head, dvr::DvrFileWriter::CreateMode::Replace) != dvr::DvrError::None) return false;
  std::uint32_t time = 0;
  for (std::size_t i = 0; writer.offset() < bytes; ++i, time += 40) {
    const auto& picture = pool.pictures[i % pool.pictures.size()];
    dvr::DvrRecordHeader h;
    h.v2 = true;
    h.flags = std::uint8_t(dvr::RECORD_VIDEO | (picture.key ? 0 : dvr::RECORD_NOT_KEY));
    h.time = time;
    std::uint64_t offset = 0;
    if (writer.AppendRecord(h, picture.data, &offset) != dvr::DvrError::None) return false;
    if (picture.key && !writer.indexFull()) writer.AddIndexEntry(offset, time);
    writer.SetDuration(time);
  }
  return writer.Finalise() == dvr::DvrError::None;
}

}  // namespace

int main(int argc, char** argv) {
  Launcher launcher;
  std::uint64_t megabytes = 1024;
  int rounds = 5;
  bool keep = false;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--keep") == 0) keep = true;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--megabytes") == 0) megabytes = std::strtoull(argv[i + 1], nullptr, 10);
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(0, std::atoi(argv[i + 1]));
  }
  const int width = 704, height = 576;
  std::printf("encoding a pool of MPEG-4 Part 2 pictures (%d x %d)...\n", width, height);
  const EncodedVideo pool = dvr::fixtures::EncodeSyntheticVideo(dvr::fixtures::VideoCodec::Mpeg4Part2, width, height,
                                                                250, 25);
  if (!pool.ok() || pool.pictures.empty()) {
    std::fprintf(stderr, "encoding failed: %s\n", pool.error.c_str());
    return 1;
  }

  // Beside the build, on the same file system as a user's recordings would be (not a memory-backed /tmp).
  char folder_pattern[] = "remuxor-bench-XXXXXX";
  if (::mkdtemp(folder_pattern) == nullptr) return 1;
  const fs::path folder = fs::absolute(folder_pattern);
  const fs::path recording = folder / "bench.dvr";
  const fs::path ours_output = folder / "bench.mkv";
  const fs::path theirs_input = folder / "ffmpeg-input.mkv";
  const fs::path theirs_output = folder / "ffmpeg-output.mkv";
  int result = 0;

  // Peak memory against the recording's size: a quarter of it, then all of it.
  std::printf("\n%10s %16s %16s\n", "recording", "Remuxor peak", "ffmpeg peak");
  for (const std::uint64_t size_mb : {megabytes / 4, megabytes}) {
    std::error_code ignored;
    fs::remove(ours_output, ignored);
    if (!WriteBigRecording(recording, pool, width, height, size_mb << 20)) {
      std::fprintf(stderr, "cannot write the recording\n");
      fs::remove_all(folder, ignored);
      return 1;
    }
    const Measure remuxor = launcher.Run({REMUXOR_PROGRAM, recording.string()});
    fs::rename(ours_output, theirs_input, ignored);
    const Measure ffmpeg = launcher.Run({FFMPEG_PROGRAM, "-nostdin", "-v", "error", "-y", "-i", theirs_input.string(),
                                         "-c", "copy", "-f", "matroska", theirs_output.string()});
    if (remuxor.exit_code != 0 || ffmpeg.exit_code != 0) {
      std::fprintf(stderr, "a conversion failed (Remuxor %d, ffmpeg %d)\n", remuxor.exit_code, ffmpeg.exit_code);
      fs::remove_all(folder, ignored);
      return 1;
    }
    std::printf("%7llu MB %12ld KiB %12ld KiB\n", static_cast<unsigned long long>(fs::file_size(recording) >> 20),
                remuxor.peak_kib, ffmpeg.peak_kib);
  }
  std::printf("peak memory of a program that does nothing, started the same way: %ld KiB\n",
              launcher.Run({"/bin/true"}).peak_kib);

  const Side ours{{REMUXOR_PROGRAM, recording.string()}, recording, ours_output};
  const Side theirs{{FFMPEG_PROGRAM, "-nostdin", "-v", "error", "-y", "-i", theirs_input.string(), "-c", "copy", "-f",
                     "matroska", theirs_output.string()},
                    theirs_input,
                    theirs_output};
  std::printf("\n%llu MB recording, %d alternating rounds after a warm-up, medians\n",
              static_cast<unsigned long long>(fs::file_size(recording) >> 20), rounds);
  std::printf("%-16s %-10s %11s %11s %15s %15s\n", "output", "regime", "Remuxor s", "ffmpeg s", "Remuxor synced",
              "ffmpeg synced");
  std::vector<std::string> ratio_lines;
  for (const bool existing : {false, true}) {
    if (rounds == 0) break;
    for (const bool streaming : {false, true}) {
      const Comparison c = Alternate(launcher, ours, theirs, existing, streaming, rounds);
      if (!c.ok) {
        result = 1;
        break;
      }
      const char* output_case = existing ? "existing output" : "new output";
      const char* regime = streaming ? "streaming" : "warm";
      std::printf("%-16s %-10s %11.3f %11.3f %15.3f %15.3f\n", output_case, regime, c.ours_s, c.theirs_s,
                  c.ours_synced_s, c.theirs_synced_s);
      char line[200];
      std::snprintf(line, sizeof line,
                    "ratio  Remuxor %-16s %-10s vs ffmpeg -c copy          %6.3fx  (target at most %.1fx: %s)",
                    output_case, regime, c.ratio, kTargetRatio, c.ratio <= kTargetRatio ? "met" : "NOT met");
      ratio_lines.push_back(line);
      std::snprintf(line, sizeof line,
                    "ratio  Remuxor %-16s %-10s vs ffmpeg -c copy, synced  %6.3fx  (target at most %.1fx: %s)",
                    output_case, regime, c.synced_ratio, kTargetRatio,
                    c.synced_ratio <= kTargetRatio ? "met" : "NOT met");
      ratio_lines.push_back(line);
    }
  }
  std::printf("\n");
  for (const std::string& line : ratio_lines) std::printf("%s\n", line.c_str());
  std::printf("ratio = Remuxor time / ffmpeg time, median of the pairs (below 1: Remuxor is faster); synced: both\n"
              "times run until the output file is on stable storage (Remuxor's already is when it exits)\n");
  std::error_code ignored;
  if (keep)
    std::printf("files kept in %s\n", folder.c_str());
  else
    fs::remove_all(folder, ignored);
  return result;
}
