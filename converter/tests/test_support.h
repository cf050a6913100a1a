// Helpers of the converter tests: a scratch folder, recordings written with the recording library,
// the outside tools that check our Matroska files, and a listener playing the backup window.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/unique_fd.h"
#include "recording/dvr_format.h"

namespace dvr::converter::testing {

// A fresh folder under the system's temporary folder, removed with everything in it.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  // Names of the files in the folder, sorted.
  std::vector<std::string> Files() const;

 private:
  std::filesystem::path path_;
};

// One record to write: a video picture (key or not) or an audio block.
struct TestRecord {
  bool audio = false;
  bool key = true;
  std::uint32_t time = 0;
  std::vector<std::uint8_t> payload;
};

// Writes a finalised recording with these records (synthetic payloads: the bytes are not pictures).
void WriteRecording(const std::filesystem::path& path, std::uint32_t tag, std::uint32_t width, std::uint32_t height,
                    std::uint32_t duration, const std::vector<TestRecord>& records);

// A run of video records every 40 ms, a key record every `gop`, an audio record after every
// `audio_every` pictures (0: none).
std::vector<TestRecord> MakeRecords(int pictures, int gop, int audio_every);

struct CommandResult {
  int exit_code = -1;
  std::string output;  // stdout and stderr together
};
// Runs a shell command line.
CommandResult RunCommand(const std::string& command_line);
std::string Quote(const std::string& text);

// ffprobe's packets of the one stream: time in ms and key flag.
struct ProbedPacket {
  std::int64_t time_ms = 0;
  bool key = false;
  std::int64_t size = 0;
};
std::vector<ProbedPacket> ProbePackets(const std::filesystem::path& mkv);
// Size and checksum of every picture in FFmpeg's framecrc output; any other line is a complaint
// and fails the calling test.
std::vector<std::string> FrameChecksums(const std::string& framecrc);
// A picture the Matroska track must hold, in order.
struct TrackPicture {
  std::uint32_t time_ms = 0;
  bool key = false;
};
// Checks that the one track of `mkv` holds exactly these pictures (a cluster each, a cue point at
// each key picture, the times and key flags ffprobe reads) and that FFmpeg decodes every one without
// a complaint. Returns the checksums of the decoded pictures.
std::vector<std::string> ExpectTrackOf(const std::filesystem::path& mkv, const std::vector<TrackPicture>& pictures);
// Occurrences of `needle` in `text` (mkvinfo's or another tool's output).
int CountOccurrences(const std::string& text, const std::string& needle);
// Occurrences of `needle` in what mkvinfo lists of the file (Cluster and CuePoint elements).
int CountInMkvinfo(const std::filesystem::path& mkv, const std::string& needle);

// Whether a process (any, or the one with the id `pid`) still holds a file that was at `path`
// after the file was removed or replaced there (its descriptor reads "PATH (deleted)" in /proc).
bool HeldAfterRemoval(const std::filesystem::path& path, int pid = 0);

// Plays the backup window: listens on a local socket, reads notices, answers each with one byte
// (unless told to stay silent), and keeps what it received.
class BackupWindowListener {
 public:
  enum class Mode { Acknowledge, Silent, CloseWithoutAnswer };
  // `on_notice` runs before the acknowledgement goes out.
  BackupWindowListener(std::filesystem::path socket_path, Mode mode = Mode::Acknowledge,
                       std::function<void(const std::vector<std::uint8_t>&)> on_notice = {});
  ~BackupWindowListener();
  // Bytes of every connection, one entry each.
  std::vector<std::vector<std::uint8_t>> Received();

 private:
  void Serve();
  std::filesystem::path socket_path_;
  Mode mode_;
  std::function<void(const std::vector<std::uint8_t>&)> on_notice_;
  platform::UniqueFd listener_;
  platform::UniqueFd wake_[2];
  std::mutex mutex_;
  std::vector<std::vector<std::uint8_t>> received_;
  std::thread thread_;
};

}  // namespace dvr::converter::testing
