// FFmpeg's decoders log every damaged picture of a stream, a line or more a picture: a camera that
// sends damaged H.264 fills the terminal with hundreds of lines a minute. Routed through
// InstallAvLogRoute's handler, each condition of each stream is told once, then again at its
// 10th, 100th, 1000th ... time with the count, so a fault repeated a thousand times gives a handful
// of lines and the memory of a few hundred conditions at most. Messages below warnings are dropped.
#pragma once

#include <cstdio>
#include <string>

namespace dvr {

// Installs the handler (writing to standard error) once per process; later calls do nothing.
void InstallAvLogRoute();

// The handler's work on one message, for the handler and its tests: the line to print for the
// message `text` (without its newline) of level `level` from the context `context` of class
// `item` ("h264"), whose format string `format` names its condition; empty when nothing is printed.
class AvLogRoute {
 public:
  std::string Take(const void* context, const char* item, int level, const char* format, const std::string& text);

 private:
  struct Condition {
    const void* context;
    const char* format;
    unsigned long count;
  };
  static constexpr std::size_t kMaxConditions = 256;
  static constexpr std::size_t kMaxStreams = 64;
  Condition conditions_[kMaxConditions] = {};
  std::size_t condition_count_ = 0;
  const void* streams_[kMaxStreams] = {};
  std::size_t stream_count_ = 0;
};

}  // namespace dvr
