#include "viewer/live/live_pump.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>

namespace dvr {

// The pump threads of the process, each kept alive by the streams it runs.
class LivePumps {
 public:
  static std::shared_ptr<LivePump> Attach(LivePump::Stream* stream) {
    static std::mutex mutex;
    static std::vector<std::weak_ptr<LivePump>> pumps;
    std::shared_ptr<LivePump> pump;
    {
      std::lock_guard lock(mutex);
      std::erase_if(pumps, [](const std::weak_ptr<LivePump>& p) { return p.expired(); });
      for (auto& weak : pumps) {
        auto p = weak.lock();
        if (!p) continue;
        std::lock_guard pump_lock(p->mutex_);
        if (p->places_taken_ >= LivePump::kStreamsPerThread) continue;
        ++p->places_taken_;
        pump = std::move(p);
        break;
      }
      if (!pump) {
        pump = std::make_shared<LivePump>();
        pump->places_taken_ = 1;
        pumps.push_back(pump);
      }
    }
    std::lock_guard lock(pump->mutex_);
    pump->streams_.push_back(stream);
    return pump;
  }
};

std::shared_ptr<LivePump> LivePump::Attach(Stream* stream) { return LivePumps::Attach(stream); }

LivePump::LivePump() {
  thread_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "live-pump");
    Run();
  });
}

LivePump::~LivePump() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  stop_changed_.notify_all();
  thread_.join();
}

void LivePump::Detach(Stream* stream) {
  std::lock_guard lock(mutex_);
  const auto it = std::find(streams_.begin(), streams_.end(), stream);
  if (it == streams_.end()) return;
  streams_.erase(it);
  --places_taken_;
}

void LivePump::Run() {
  using namespace std::chrono;
  constexpr auto tick = milliseconds(kTickMs);
  std::vector<Stream*> streams;
  std::unique_lock lock(mutex_);
  while (!stop_) {
    // Every pump thread wakes on the same grid, so that the machine wakes once for all of them.
    const auto now = steady_clock::now().time_since_epoch();
    const steady_clock::time_point next((now / tick + 1) * tick);
    if (stop_changed_.wait_until(lock, next, [this] { return stop_; })) return;
    streams = streams_;
    for (Stream* s : streams) {
      // A stream detached since the copy is not stepped.
      if (std::find(streams_.begin(), streams_.end(), s) == streams_.end()) continue;
      s->PumpStep();
      // Let a waiting Detach or Attach in between two streams.
      lock.unlock();
      lock.lock();
      if (stop_) return;
    }
  }
}

}  // namespace dvr
