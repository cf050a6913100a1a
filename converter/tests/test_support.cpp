/*
 * Support for the converter tests: a temporary folder, recordings written through the recording
 * writer, and outside tools (ffprobe, ffmpeg, mkvinfo) run through a shell whose text output is
 * parsed. ExpectTrackOf combines RunCommand, Quote, CountOccurrences, ProbePackets and
 * FrameChecksums into one check of a Matroska file. BackupWindowListener runs Serve on its own
 * thread; the thread shares received_ with Received() under mutex_. The destructor stops it by
 * writing to the wake pipe, then joins it and unlinks the socket.
 */
#include "converter/tests/test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "platform/little_endian.h"
#include "recording/dvr_file_writer.h"

namespace dvr::converter::testing {
namespace {

// The programs these tests start show their messages as boxes where a display can show them: not
// on the desktop of whoever runs the tests, unless asked for.
const bool kOffscreen = [] {
  // Runs during static initialisation, before any test starts a program, so every child process
  // inherits the setting; a value the caller already set is left alone.
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  return true;
}();

}  // namespace

ScratchFolder::ScratchFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "remuxor-test-XXXXXX").string();
  // mkdtemp overwrites the XXXXXX in place, so the string's own buffer is passed and then kept as
  // the path.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  // Gives the owner full rights on the folder again first, so a test that made it unwritable does
  // not block the removal; errors are ignored so the destructor cannot throw.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> ScratchFolder::Files() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

void WriteRecording(const std::filesystem::path& path, std::uint32_t tag, std::uint32_t width, std::uint32_t height,
                    std::uint32_t duration, const std::vector<TestRecord>& records) {
  DvrFileHeader head;
  head.width = width;
  head.height = height;
  head.tag = tag;
  DvrFileWriter writer;
  if (writer.Create(path, head, DvrFileWriter::CreateMode::Replace) != DvrError::None)
    throw std::runtime_error("cannot create " + path.string());
  // The v2 layout builds flags from the named record bits; the older layout takes the literal flag
  // bytes used here for audio, key video and non-key video.
  const bool v2 = IsV2Layout(tag);
  for (const TestRecord& r : records) {
    DvrRecordHeader h;
    h.v2 = v2;
    if (v2)
      h.flags = std::uint8_t((r.audio ? RECORD_AUDIO : RECORD_VIDEO) | (r.key ? 0 : RECORD_NOT_KEY));
    else
      h.flags = std::uint8_t(r.audio ? 0x01 : (r.key ? 0x00 : 0x10));
    h.time = r.time;
    std::uint64_t offset = 0;
    if (writer.AppendRecord(h, r.payload, &offset) != DvrError::None)
      throw std::runtime_error("cannot append to " + path.string());
    // Only key video pictures enter the index, at the offset AppendRecord reported for them.
    if (r.key && !r.audio) writer.AddIndexEntry(offset, r.time);
  }
  writer.SetDuration(duration);
  if (writer.Finalise() != DvrError::None) throw std::runtime_error("cannot finalise " + path.string());
}

std::vector<TestRecord> MakeRecords(int pictures, int gop, int audio_every) {
  std::vector<TestRecord> records;
  for (int i = 0; i < pictures; ++i) {
    TestRecord picture;
    // Example: MakeRecords(6, 3, 2) gives pictures at 0, 40 … 200 ms with keys at i = 0 and 3, and
    // audio after i = 1, 3 and 5 at the same time as its picture. Sizes of 900 + i for keys and
    // 100 + i otherwise make every payload a different length.
    picture.key = i % gop == 0;
    picture.time = std::uint32_t(i * 40);
    picture.payload.resize(std::size_t(picture.key ? 900 + i : 100 + i));
    for (std::size_t b = 0; b < picture.payload.size(); ++b) picture.payload[b] = std::uint8_t(b * 7 + i);
    records.push_back(std::move(picture));
    if (audio_every > 0 && i % audio_every == audio_every - 1) {
      TestRecord sound;
      sound.audio = true;
      sound.time = std::uint32_t(i * 40);
      sound.payload.assign(512, 0x5A);
      records.push_back(std::move(sound));
    }
  }
  return records;
}

std::string Quote(const std::string& text) {
  std::string quoted = "'";
  // Single-quote shell quoting: each ' closes the quote, adds an escaped quote and reopens it, so
  // it's becomes 'it'\''s'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

CommandResult RunCommand(const std::string& command_line) {
  CommandResult result;
  // stderr is merged into the output, so callers that parse it must skip tool complaints.
  FILE* pipe = ::popen((command_line + " 2>&1").c_str(), "r");
  // If popen fails, the result keeps exit code -1 and empty output.
  if (pipe == nullptr) return result;
  char buffer[65536];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) result.output.append(buffer, n);
  const int status = ::pclose(pipe);
  // A process ended by a signal also reports -1.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::vector<ProbedPacket> ProbePackets(const std::filesystem::path& mkv) {
  // csv=p=0 drops the section name, so each packet line holds only its three values; lines that do
  // not yield three fields are skipped.
  const CommandResult probe = RunCommand(std::string(FFPROBE_PROGRAM) +
                                  " -v error -select_streams v:0 -show_entries packet=pts,flags,size -of csv=p=0 " +
                                  Quote(mkv.string()));
  std::vector<ProbedPacket> packets;
  std::istringstream lines(probe.output);
  std::string line;
  while (std::getline(lines, line)) {
    ProbedPacket p;
    char flags[8] = {};
    long long pts = 0, size = 0;
    // Fields come in ffprobe's order: pts, size, flags.
    if (std::sscanf(line.c_str(), "%lld,%lld,%7s", &pts, &size, flags) != 3) continue;
    p.time_ms = pts;
    p.size = size;
    // Key packets have a flags field that begins with K.
    p.key = flags[0] == 'K';
    packets.push_back(p);
  }
  return packets;
}

std::vector<std::string> FrameChecksums(const std::string& framecrc) {
  std::vector<std::string> sums;
  std::istringstream lines(framecrc);
  for (std::string line; std::getline(lines, line);) {
    // Comment lines start with '#'; any line that is not about stream 0 is a tool message, so it
    // fails the test and is skipped.
    if (line.empty() || line[0] == '#') continue;
    if (line.rfind("0,", 0) != 0) {
      ADD_FAILURE() << "ffmpeg: " << line;
      continue;
    }
    // stream, dts, pts, duration, size, checksum
    std::size_t at = 0;
    // Skips four commas to reach the size field. For a line "0, 0, 0, 1, 1234, <crc>", the kept
    // text is " 1234, <crc>". A line with fewer commas is kept whole.
    for (int comma = 0; comma < 4 && at != std::string::npos; ++comma) at = line.find(',', at + 1);
    sums.push_back(at == std::string::npos ? line : line.substr(at + 1));
  }
  return sums;
}

std::vector<std::string> ExpectTrackOf(const std::filesystem::path& mkv, const std::vector<TrackPicture>& pictures) {
  int keys = 0;
  for (const TrackPicture& p : pictures) keys += p.key ? 1 : 0;
  const std::string elements = RunCommand(std::string(MKVINFO_PROGRAM) + " -v -v " + Quote(mkv.string())).output;
  // One Cluster is expected per picture, and one cue point per key picture.
  EXPECT_EQ(CountOccurrences(elements, "|+ Cluster"), int(pictures.size()));
  EXPECT_EQ(CountOccurrences(elements, "+ Cue point"), keys);
  const auto packets = ProbePackets(mkv);
  EXPECT_EQ(packets.size(), pictures.size());
  // Compares only the common prefix, so a count mismatch already reported does not cause reads
  // past the shorter list.
  for (std::size_t i = 0; i < std::min(packets.size(), pictures.size()); ++i) {
    EXPECT_EQ(packets[i].time_ms, pictures[i].time_ms) << i;
    EXPECT_EQ(packets[i].key, pictures[i].key) << i;
  }
  const auto decoded = RunCommand(std::string(FFMPEG_PROGRAM) + " -nostdin -v error -i " + Quote(mkv.string()) +
                                  " -f framecrc -");
  EXPECT_EQ(decoded.exit_code, 0);
  std::vector<std::string> checksums = FrameChecksums(decoded.output);
  EXPECT_EQ(checksums.size(), pictures.size());
  return checksums;
}

int CountOccurrences(const std::string& text, const std::string& needle) {
  int count = 0;
  // Restarts one character after each match, so overlapping matches count: "aa" occurs twice in
  // "aaa".
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
  return count;
}

int CountInMkvinfo(const std::filesystem::path& mkv, const std::string& needle) {
  return CountOccurrences(RunCommand(std::string(MKVINFO_PROGRAM) + " -v -v " + Quote(mkv.string())).output, needle);
}

bool HeldAfterRemoval(const std::filesystem::path& path, int pid) {
  namespace fs = std::filesystem;
  // The path is resolved so it matches the target the kernel shows for a descriptor link, which
  // gets " (deleted)" appended once the file is unlinked.
  const std::string wanted = fs::weakly_canonical(path).string() + " (deleted)";
  std::vector<fs::path> processes;
  std::error_code error;
  if (pid != 0) {
    processes.push_back(fs::path("/proc") / std::to_string(pid));
  } else {
    // Only numeric entries of /proc are process folders; the error-code form stops an unreadable
    // /proc from throwing.
    for (const auto& entry : fs::directory_iterator("/proc", error))
      if (std::isdigit(static_cast<unsigned char>(entry.path().filename().string()[0]))) processes.push_back(entry.path());
  }
  for (const fs::path& process : processes) {
    // Processes come and go while the folders are read: whatever cannot be read is passed over.
    for (const auto& fd : fs::directory_iterator(process / "fd", error)) {
      std::error_code ignored;
      // On failure read_symlink returns an empty path, which never matches.
      if (fs::read_symlink(fd.path(), ignored).string() == wanted) return true;
    }
  }
  return false;
}

BackupWindowListener::BackupWindowListener(std::filesystem::path socket_path, Mode mode,
                                           std::function<void(const std::vector<std::uint8_t>&)> on_notice)
    : socket_path_(std::move(socket_path)), mode_(mode), on_notice_(std::move(on_notice)) {
  listener_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address was zero-filled, so copying at most one byte less than the buffer keeps the path
  // terminated; a longer path is cut short.
  std::strncpy(address.sun_path, socket_path_.c_str(), sizeof(address.sun_path) - 1);
  if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(listener_.get(), 4) != 0)
    throw std::runtime_error("cannot listen on " + socket_path_.string());
  int pipe_fds[2];
  // The pipe exists only to wake Serve's polls for shutdown.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  wake_[0].reset(pipe_fds[0]);
  wake_[1].reset(pipe_fds[1]);
  // The thread starts last, so every member Serve reads is already set.
  thread_ = std::thread([this] { Serve(); });
}

BackupWindowListener::~BackupWindowListener() {
  const char stop = 1;
  (void)!::write(wake_[1].get(), &stop, 1);
  thread_.join();
  ::unlink(socket_path_.c_str());
}

std::vector<std::vector<std::uint8_t>> BackupWindowListener::Received() {
  std::lock_guard lock(mutex_);
  return received_;
}

void BackupWindowListener::Serve() {
  for (;;) {
    pollfd fds[2] = {{listener_.get(), POLLIN, 0}, {wake_[0].get(), POLLIN, 0}};
    // A failed poll, such as one interrupted by a signal, is simply retried.
    if (::poll(fds, 2, -1) < 0) continue;
    // A stop request wins over any connection still waiting.
    if (fds[1].revents != 0) return;
    platform::UniqueFd peer(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!peer) continue;
    // Read the 8-byte head, then as many bytes as it announces (or until the peer closes).
    std::vector<std::uint8_t> bytes;
    // The 8-byte head carries the body length as a little-endian value at bytes 4 to 7. For a
    // length of 20, wanted becomes 28.
    std::size_t wanted = 8;
    while (bytes.size() < wanted) {
      pollfd p[2] = {{peer.get(), POLLIN, 0}, {wake_[0].get(), POLLIN, 0}};
      if (::poll(p, 2, -1) < 0) continue;
      if (p[1].revents != 0) return;
      std::uint8_t chunk[4096];
      // Reads no more than is still wanted, so bytes after the notice are left unread.
      const ssize_t n = ::recv(peer.get(), chunk, std::min(sizeof(chunk), wanted - bytes.size()), 0);
      // If the peer closes or fails, the bytes read so far are still recorded.
      if (n <= 0) break;
      bytes.insert(bytes.end(), chunk, chunk + n);
      if (bytes.size() == 8) wanted = 8 + LoadU32Le(bytes.data() + 4);
    }
    // The callback sees the notice before it is stored and before any answer goes out.
    if (on_notice_) on_notice_(bytes);
    {
      std::lock_guard lock(mutex_);
      received_.push_back(bytes);
    }
    // In CloseWithoutAnswer mode neither branch runs, and the connection closes when peer leaves
    // scope. MSG_NOSIGNAL keeps a peer that has already gone from raising SIGPIPE.
    if (mode_ == Mode::Acknowledge) {
      const std::uint8_t done = 1;
      (void)!::send(peer.get(), &done, 1, MSG_NOSIGNAL);
    } else if (mode_ == Mode::Silent) {
      // Hold the connection open without answering until the sender gives up.
      pollfd p[2] = {{peer.get(), POLLIN, 0}, {wake_[0].get(), POLLIN, 0}};
      ::poll(p, 2, -1);
      if (p[1].revents != 0) return;
    }
  }
}

}  // namespace dvr::converter::testing
