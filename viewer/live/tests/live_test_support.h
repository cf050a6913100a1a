// Stand-ins the live tests share: a decoder that paints a known picture, a sink that keeps what
// it was given (and can hold the thread that presents), a stream connection fed by the test, and
// builders of stream heads and records.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "decoding/audio/audio_out_ring.h"
#include "platform/temp_dir.h"
#include "recording/dvr_format.h"
#include "viewer/live/live_decoders.h"
#include "viewer/live/live_pump.h"
#include "viewer/live/pane_sink.h"
#include "viewer/live/stream_connection.h"

namespace dvr::testing_live {

// Threads of this process named `name`.
inline int ThreadsNamed(const char* name) {
  int n = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string c;
    if (std::getline(comm, c) && c == name) ++n;
  }
  return n;
}

// Paints the whole picture with the first payload byte; an empty payload gives no picture.
class MarkerDecoder final : public VideoDecoder {
 public:
  explicit MarkerDecoder(LiveDecoderPlan plan) : plan_(plan) {}
  DecodeResult Decode(std::span<const uint8_t> payload, uint8_t* yuy2) override {
    if (payload.empty()) return {};
    std::memset(yuy2, payload[0], size_t(plan_.width) * plan_.height * 2);
    return {true, plan_.width, plan_.height};
  }

 private:
  LiveDecoderPlan plan_;
};

inline LiveDecoderFactory MarkerDecoders() {
  return [](const LiveDecoderPlan& plan) { return std::make_unique<MarkerDecoder>(plan); };
}

// A sound "device" that counts the buffers the ring plays.
class CountingOutput final : public PcmOutput {
 public:
  explicit CountingOutput(std::atomic<int>& blocks) : blocks_(blocks) {}
  bool Play(const int16_t*, size_t) override {
    ++blocks_;
    return true;
  }
  void SetPaused(bool) override {}
  void Drop() override {}

 private:
  std::atomic<int>& blocks_;
};

struct Shown {
  int pane;
  int width, height;
  bool main_stream;
  uint32_t date_time;
  uint8_t marker;  // the first byte of the picture (the decoder's marker)
};

class CapturingSink final : public PaneSink {
 public:
  void Present(int pane, const PanePicture& p) override {
    std::unique_lock lock(mutex_);
    shown_.push_back({pane, p.width, p.height, p.main_stream, p.date_time, p.yuy2[0]});
    if (keep_whole_) whole_.emplace_back(p.yuy2, p.yuy2 + 2 * size_t(p.width) * size_t(p.height));
    cv_.notify_all();
    cv_.wait(lock, [&] { return !held_; });
  }
  void ChannelStopped(int pane) override {
    std::lock_guard lock(mutex_);
    stopped_.push_back(pane);
  }
  void StreamDown(int, std::string_view caption) override {
    std::lock_guard lock(mutex_);
    downs_.push_back(shown_.size());
    down_captions_.emplace_back(caption);
    cv_.notify_all();
  }
  // The captions of every StreamDown, in order.
  std::vector<std::string> Downs() {
    std::lock_guard lock(mutex_);
    return down_captions_;
  }
  // From now on every picture is kept whole too.
  void KeepWhole() {
    std::lock_guard lock(mutex_);
    keep_whole_ = true;
  }
  std::vector<std::vector<uint8_t>> WholePictures() {
    std::lock_guard lock(mutex_);
    return whole_;
  }
  // The number of pictures shown before each time the pane was told its stream is down.
  std::vector<size_t> DownsAt() {
    std::lock_guard lock(mutex_);
    return downs_;
  }
  void Hold(bool on) {
    std::lock_guard lock(mutex_);
    held_ = on;
    cv_.notify_all();
  }
  std::vector<Shown> Pictures() {
    std::lock_guard lock(mutex_);
    return shown_;
  }
  std::vector<uint8_t> Markers() {
    std::lock_guard lock(mutex_);
    std::vector<uint8_t> m;
    for (auto& s : shown_) m.push_back(s.marker);
    return m;
  }
  size_t Count() {
    std::lock_guard lock(mutex_);
    return shown_.size();
  }
  std::vector<int> Stopped() {
    std::lock_guard lock(mutex_);
    return stopped_;
  }
  // Waits (real time) until at least n pictures arrived.
  bool WaitFor(size_t n, int ms = 5000) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return shown_.size() >= n; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool held_ = false;
  std::vector<Shown> shown_;
  std::vector<int> stopped_;
  bool keep_whole_ = false;
  std::vector<std::vector<uint8_t>> whole_;
  std::vector<size_t> downs_;
  std::vector<std::string> down_captions_;
};

// Bytes the test feeds to the channel, one chunk per receive; an empty chunk closes the stream.
class ScriptedStream {
 public:
  void Push(std::vector<uint8_t> chunk) {
    std::lock_guard lock(mutex_);
    chunks_.push_back(std::move(chunk));
    cv_.notify_all();
  }
  void Close() { Push({}); }
  int Receives() {
    std::lock_guard lock(mutex_);
    return receives_;
  }
  // The connection says that a receive shorter than asked took every byte waiting, as a TCP
  // socket does (each chunk stands for what the socket held at that moment).
  void ShortReceivesTakeAll() {
    std::lock_guard lock(mutex_);
    short_takes_all_ = true;
  }
  // Receives asked within the pump tick of a short receive (pump ticks start on a fixed grid of
  // kTickMs, so two receives in one grid step belong to one tick).
  int ReceivesAfterAShortOneInItsTick() {
    std::lock_guard lock(mutex_);
    return asked_after_short_;
  }
  std::vector<uint8_t> Sent() {
    std::lock_guard lock(mutex_);
    return sent_;
  }

  class Connection final : public StreamConnection {
   public:
    explicit Connection(ScriptedStream& s) : s_(s) {}
    bool SendAll(std::span<const uint8_t> bytes) override {
      std::lock_guard lock(s_.mutex_);
      s_.sent_.insert(s_.sent_.end(), bytes.begin(), bytes.end());
      return true;
    }
    bool ReceiveExact(std::span<uint8_t> bytes, int timeout_ms) override {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
      size_t got = 0;
      while (got < bytes.size()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        long n = ReceiveSome(bytes.subspan(got), int(left.count()));
        if (n <= 0) return false;
        got += size_t(n);
      }
      return true;
    }
    long ReceiveSome(std::span<uint8_t> bytes, int timeout_ms) override {
      std::unique_lock lock(s_.mutex_);
      ++s_.receives_;
      const auto ready = [&] { return shut_ || !s_.chunks_.empty(); };
      if (timeout_ms > 0) {
        if (!s_.cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), ready)) return kTimedOut;
      } else {
        s_.cv_.wait(lock, ready);
      }
      if (shut_) return -1;
      auto& front = s_.chunks_.front();
      if (front.empty()) {
        s_.chunks_.pop_front();
        return 0;
      }
      size_t n = std::min(bytes.size(), front.size());
      std::memcpy(bytes.data(), front.data(), n);
      front.erase(front.begin(), front.begin() + std::ptrdiff_t(n));
      if (front.empty()) s_.chunks_.pop_front();
      return long(n);
    }
    long ReceiveReady(std::span<uint8_t> bytes) override {
      const int64_t tick = std::chrono::steady_clock::now().time_since_epoch() / std::chrono::milliseconds(LivePump::kTickMs);
      {
        std::lock_guard lock(s_.mutex_);
        if (tick == short_tick_) ++s_.asked_after_short_;
        if (!shut_ && s_.chunks_.empty()) {
          ++s_.receives_;
          return kNothingWaiting;
        }
      }
      const long n = ReceiveSome(bytes, 0);
      if (n > 0 && size_t(n) < bytes.size()) short_tick_ = tick;
      return n;
    }
    bool ShortReceiveTakesAll() const override {
      std::lock_guard lock(s_.mutex_);
      return s_.short_takes_all_;
    }
    void Shutdown() override {
      std::lock_guard lock(s_.mutex_);
      shut_ = true;
      s_.cv_.notify_all();
    }

   private:
    ScriptedStream& s_;
    bool shut_ = false;
    int64_t short_tick_ = -1;  // the grid step of the last short receive
  };

  StreamConnector Connector() {
    return [this](const std::string&, uint16_t) -> std::unique_ptr<StreamConnection> {
      return std::make_unique<Connection>(*this);
    };
  }
  // One script per connection: the n-th connection reads streams[n] (the last one once they are
  // used up); a null entry refuses that connection.
  template <size_t N>
  static StreamConnector PerConnection(std::array<ScriptedStream*, N> streams, std::atomic<int>& connects) {
    return [streams, &connects](const std::string&, uint16_t) -> std::unique_ptr<StreamConnection> {
      ScriptedStream* s = streams[std::min(size_t(connects++), N - 1)];
      if (!s) return nullptr;
      return std::make_unique<Connection>(*s);
    };
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::vector<uint8_t>> chunks_;
  std::vector<uint8_t> sent_;
  int receives_ = 0;
  bool short_takes_all_ = false;
  int asked_after_short_ = 0;
};

// A private data folder (drive letters map below it) and config folder, set for the process while
// the object lives, so recordings land in scratch space.
class ScratchFolders {
 public:
  ScratchFolders() : dir_("dvr-live") {
    std::filesystem::create_directories(dir_ / "config");
    ::setenv("DVR_DATA_DIR", (dir_ / "data").c_str(), 1);
    ::setenv("DVR_CONFIG_DIR", (dir_ / "config").c_str(), 1);
  }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return dir_ / name; }

 private:
  platform::TempDir dir_;
};

inline std::vector<uint8_t> Head(uint32_t tag, uint32_t width, uint32_t height, uint32_t stream_id = 77,
                                 uint8_t main1080 = 0) {
  DvrFileHeader h;
  h.tag = tag;
  h.width = width;
  h.height = height;
  h.streamId = stream_id;
  h.mainStream1080 = main1080;
  auto b = h.Bytes();
  return {b.begin(), b.end()};
}

// A record of either layout with a payload of `length` bytes, each `marker`.
inline std::vector<uint8_t> Record(bool v2, uint8_t flags, uint32_t length, uint8_t marker, uint32_t time = 0,
                                   uint32_t date_time = 0) {
  DvrRecordHeader h;
  h.v2 = v2;
  h.flags = flags;
  h.length = length;
  h.time = time;
  h.dateTime = date_time;
  std::vector<uint8_t> r(h.headerSize() + length, marker);
  h.Encode(r.data());
  return r;
}

inline void Append(std::vector<uint8_t>& to, const std::vector<uint8_t>& bytes) {
  to.insert(to.end(), bytes.begin(), bytes.end());
}

template <typename Pred>
bool Eventually(Pred pred, int ms = 5000) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace dvr::testing_live
