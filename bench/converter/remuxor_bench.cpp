// Remuxor side by side with mkvmerge on the same pictures.
//
// A recording of real MPEG-4 Part 2 pictures is generated in a temporary folder (a pool of encoded
// pictures repeated until the file reaches the wanted size), converted by Remuxor, and the Matroska
// file Remuxor wrote is remuxed by mkvmerge: both programs move the same pictures from one container
// to another. Each runs a few times on a warm page cache; the best wall time counts. Peak memory
// (maximum resident set) is printed for two recording sizes to show that ours stays flat.
//
//   remuxor_bench [--megabytes N] [--runs N]     (default 200 MB, 3 runs)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "recording/dvr_file_writer.h"
#include "tools/fixtures/media_encoder.h"

namespace {

namespace fs = std::filesystem;
using dvr::fixtures::EncodedVideo;

struct Measure {
  double seconds = 0;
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

  // Runs a program (no shell) and measures its wall time and peak resident memory.
  Measure Run(const std::vector<std::string>& argv) {
    std::string request;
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
      std::vector<char*> args;
      for (std::size_t at = 0; at < request.size(); at = request.find('\0', at) + 1) args.push_back(&request[at]);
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
      m.peak_kib = usage.ru_maxrss;
      m.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      if (!WriteAll(replies, &m, sizeof(m))) return;
    }
  }

  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
};

Measure Best(Launcher& launcher, const std::vector<std::string>& argv, int runs) {
  Measure best;
  for (int i = 0; i < runs; ++i) {
    const Measure m = launcher.Run(argv);
    if (m.exit_code != 0) return m;
    if (i == 0 || m.seconds < best.seconds) best = m;
    best.peak_kib = std::max(best.peak_kib, m.peak_kib);
  }
  return best;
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
  std::uint64_t megabytes = 200;
  int runs = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--megabytes") == 0) megabytes = std::strtoull(argv[i + 1], nullptr, 10);
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::atoi(argv[i + 1]);
  }
  const int width = 704, height = 576;
  std::printf("encoding a pool of MPEG-4 Part 2 pictures (%d x %d)...\n", width, height);
  const EncodedVideo pool = dvr::fixtures::EncodeSyntheticVideo(dvr::fixtures::VideoCodec::Mpeg4Part2, width, height,
                                                                250, 25);
  if (!pool.ok() || pool.pictures.empty()) {
    std::fprintf(stderr, "encoding failed: %s\n", pool.error.c_str());
    return 1;
  }

  char folder_pattern[] = "/tmp/remuxor-bench-XXXXXX";
  if (::mkdtemp(folder_pattern) == nullptr) return 1;
  const fs::path folder = folder_pattern;
  int result = 0;
  std::printf("%10s %12s %12s %8s %14s %14s\n", "recording", "Remuxor s", "mkvmerge s", "ratio", "Remuxor peak",
              "mkvmerge peak");
  for (const std::uint64_t size_mb : {megabytes / 4, megabytes}) {
    const fs::path recording = folder / "bench.dvr";
    const fs::path ours = folder / "bench.mkv";
    const fs::path theirs = folder / "mkvmerge.mkv";
    if (!WriteBigRecording(recording, pool, width, height, size_mb << 20)) {
      std::fprintf(stderr, "cannot write the recording\n");
      result = 1;
      break;
    }
    const Measure remuxor = Best(launcher, {REMUXOR_PROGRAM, recording.string()}, runs);
    const Measure mkvmerge = Best(launcher, {MKVMERGE_PROGRAM, "-q", "-o", theirs.string(), ours.string()}, runs);
    if (remuxor.exit_code != 0 || mkvmerge.exit_code > 1) {
      std::fprintf(stderr, "a conversion failed (Remuxor %d, mkvmerge %d)\n", remuxor.exit_code, mkvmerge.exit_code);
      result = 1;
      break;
    }
    std::printf("%7llu MB %12.3f %12.3f %8.2f %11ld KiB %11ld KiB\n",
                static_cast<unsigned long long>(fs::file_size(recording) >> 20), remuxor.seconds, mkvmerge.seconds,
                mkvmerge.seconds / remuxor.seconds, remuxor.peak_kib, mkvmerge.peak_kib);
  }
  std::printf("peak memory of a program that does nothing, started the same way: %ld KiB\n",
              launcher.Run({"/bin/true"}).peak_kib);
  std::printf("ratio = mkvmerge time / Remuxor time (above 1: Remuxor is faster)\n");
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return result;
}
