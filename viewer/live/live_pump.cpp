/*
 * Places live streams on shared pump threads and steps them. Attach puts a stream on the first
 * thread with room for its weight, else on a new one; each thread, every tick, runs all receives,
 * then all decodes, then all tick ends, holding its mutex over each step so that Detach waits for
 * it.
 */
#include "viewer/live/live_pump.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>

namespace dvr {

// The pump threads of the process, each kept alive by the streams it runs.
class LivePumps {
 public:
  static std::shared_ptr<LivePump> Attach(LivePump::Stream* stream, int weight) {
    static std::mutex mutex;
    static std::vector<std::weak_ptr<LivePump>> pumps;
    // Clamped so that a pump's load never exceeds kThreadLoad, even for a stream alone on a fresh
    // pump.
    weight = std::clamp(weight, 1, LivePump::kThreadLoad);
    std::lock_guard lock(mutex);
    std::erase_if(pumps, [](const std::weak_ptr<LivePump>& p) { return p.expired(); });
    for (auto& weak : pumps) {
      auto pump = weak.lock();
      if (!pump) continue;
      std::lock_guard pump_lock(pump->mutex_);
      // The pump's own lock is needed because Detach lowers load_ under it; first fit, so earlier
      // pumps fill before a new one starts.
      if (pump->load_ + weight > LivePump::kThreadLoad) continue;
      pump->streams_.push_back({stream, weight});
      pump->load_ += weight;
      return pump;
    }
    auto pump = std::make_shared<LivePump>();
    {
      std::lock_guard pump_lock(pump->mutex_);
      pump->streams_.push_back({stream, weight});
      pump->load_ = weight;
    }
    pumps.push_back(pump);
    return pump;
  }
};

int LivePump::Weight(int width, int height) {
  constexpr int64_t kCif = 352 * 288;
  const int64_t area = int64_t(std::max(width, 0)) * std::max(height, 0);
  // Rounds the area up to whole 352 x 288 pictures: 704 x 576 weighs 4, 720 x 576 weighs 5, and an
  // empty or negative size weighs 1.
  return int(std::clamp<int64_t>((area + kCif - 1) / kCif, 1, kThreadLoad));
}

std::shared_ptr<LivePump> LivePump::Attach(Stream* stream, int weight) { return LivePumps::Attach(stream, weight); }

LivePump::LivePump() {
  thread_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "live-pump");
    Run();
  });
}

LivePump::~LivePump() {
  sleep_.Wake();
  thread_.join();
}

void LivePump::Detach(Stream* stream) {
  std::lock_guard lock(mutex_);
  const auto it = std::find_if(streams_.begin(), streams_.end(), [&](const Entry& e) { return e.stream == stream; });
  if (it == streams_.end()) return;
  load_ -= it->weight;
  streams_.erase(it);
}

void LivePump::Run() {
  using namespace std::chrono;
  constexpr auto tick = milliseconds(kTickMs);
  std::vector<Entry> streams;
  for (;;) {
    // Every pump thread wakes on the same grid, so that the machine wakes once for all of them.
    const auto now = steady_clock::now().time_since_epoch();
    // Rounds up to the next multiple of the tick since the clock's epoch: at 1013 ms the thread
    // wakes at 1040.
    const steady_clock::time_point next((now / tick + 1) * tick);
    if (!sleep_.SleepUntil(next)) return;
    std::unique_lock lock(mutex_);
    // Steps run on a copy because the lock is dropped between streams, letting Attach or Detach
    // change streams_ meanwhile.
    streams = streams_;
    auto attached = [this](const Entry& e) {
      return std::any_of(streams_.begin(), streams_.end(), [&](const Entry& x) { return x.stream == e.stream; });
    };
    for (auto step : {&Stream::PumpReceive, &Stream::PumpStep}) {
      for (const Entry& e : streams) {
        // A stream detached since the copy is not stepped.
        if (!attached(e)) continue;
        (e.stream->*step)();
        // Let a waiting Detach or Attach in between two streams.
        lock.unlock();
        lock.lock();
        if (sleep_.Woken()) return;
      }
    }
    for (const Entry& e : streams)
      if (attached(e)) e.stream->PumpTickDone();
  }
}

}  // namespace dvr
