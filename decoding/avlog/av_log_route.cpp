/*
 * Sends libav log messages through one process-wide handler that drops anything below a warning,
 * formats and trims the rest, and names the sender by its AVClass. It then asks one shared
 * AvLogRoute, under a mutex, whether to print. Printing to standard error happens after the lock
 * is released.
 */
#include "decoding/avlog/av_log_route.h"

extern "C" {
#include <libavutil/log.h>
}

#include <algorithm>
#include <cstdarg>
#include <mutex>

namespace dvr {
namespace {

// Strips trailing zeros and checks for 1: 100 → 10 → 1 is true, 20 → 2 is false, and 0 is false.
bool PowerOfTen(unsigned long n) {
  while (n >= 10 && n % 10 == 0) n /= 10;
  return n == 1;
}

std::mutex g_route_lock;
AvLogRoute g_route;

void RouteAvLog(void* context, int level, const char* format, va_list args) {
  // libav levels grow as severity falls, so this keeps warnings, errors and worse.
  if (level > AV_LOG_WARNING) return;
  char text[512];
  va_list copy;
  va_copy(copy, args);
  std::vsnprintf(text, sizeof text, format, copy);
  va_end(copy);
  std::string line(text);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (line.empty()) return;
  const char* item = "libav";
  if (context != nullptr) {
    // A libav logging context starts with a pointer to its AVClass, which names the sender.
    const AVClass* avClass = *static_cast<AVClass**>(context);
    if (avClass != nullptr && avClass->item_name != nullptr) item = avClass->item_name(context);
  }
  std::string out;
  {
    std::lock_guard guard(g_route_lock);
    out = g_route.Take(context, item, level, format, line);
  }
  if (!out.empty()) std::fprintf(stderr, "%s\n", out.c_str());
}

}  // namespace

std::string AvLogRoute::Take(const void* context, const char* item, int, const char* format,
                             const std::string& text) {
  // The stream: its number in the order its first message came (contexts past the last number
  // share one).
  std::size_t stream = 0;
  while (stream < stream_count_ && streams_[stream] != context) ++stream;
  // With all 64 slots taken, a new context lands on 64 and is clamped to 63, sharing the last
  // number.
  if (stream == stream_count_ && stream_count_ < kMaxStreams) streams_[stream_count_++] = context;
  stream = std::min(stream, kMaxStreams - 1);

  Condition* condition = nullptr;
  for (std::size_t i = 0; i < condition_count_; ++i)
    if (conditions_[i].context == context && conditions_[i].format == format) condition = &conditions_[i];
  if (condition == nullptr) {
    // Past the last condition kept, new ones are not told: memory stays flat.
    if (condition_count_ == kMaxConditions) return "";
    condition = &conditions_[condition_count_++];
    *condition = {context, format, 0};
  }
  ++condition->count;
  // Counts 1, 10, 100 and so on print; counts 2 to 9 stay silent.
  if (!PowerOfTen(condition->count)) return "";
  std::string line = std::string("libavcodec ") + (item ? item : "") + " stream " + std::to_string(stream + 1) +
                     ": " + text;
  if (condition->count > 1) line += " (" + std::to_string(condition->count) + " times)";
  return line;
}

void InstallAvLogRoute() {
  static std::once_flag installed;
  std::call_once(installed, [] { av_log_set_callback(&RouteAvLog); });
}

}  // namespace dvr
