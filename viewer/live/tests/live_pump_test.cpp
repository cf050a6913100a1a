#include "viewer/live/live_pump.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace dvr {
namespace {

// What the pump did to the streams, in order: 'R' receive, 'S' step, 'D' tick done, with the
// stream's number.
struct PumpLog {
  std::mutex mutex;
  std::vector<std::pair<char, int>> events;
  void Add(char what, int stream) {
    std::lock_guard lock(mutex);
    events.emplace_back(what, stream);
  }
  int TicksDone(int streams) {
    std::lock_guard lock(mutex);
    int done = 0;
    for (const auto& e : events) done += e.first == 'D';
    return done / streams;
  }
};

class LoggedStream final : public LivePump::Stream {
 public:
  LoggedStream(PumpLog& log, int id) : log_(log), id_(id) {}
  void PumpReceive() override { log_.Add('R', id_); }
  void PumpStep() override { log_.Add('S', id_); }
  void PumpTickDone() override { log_.Add('D', id_); }

 private:
  PumpLog& log_;
  int id_;
};

// At each tick every stream of a pump thread first receives, then every one decodes and shows,
// then every one flushes: no receive comes between two streams' decoding, and every stream is
// received before it is stepped in the same tick.
TEST(LivePump, EveryStreamReceivesBeforeAnyIsStepped) {
  constexpr int kStreams = 3;
  PumpLog log;
  std::vector<std::unique_ptr<LoggedStream>> streams;
  std::vector<std::shared_ptr<LivePump>> pumps;
  for (int i = 0; i < kStreams; ++i) {
    streams.push_back(std::make_unique<LoggedStream>(log, i));
    pumps.push_back(LivePump::Attach(streams.back().get(), 1));
  }
  ASSERT_EQ(pumps[0], pumps[kStreams - 1]) << "light streams share one pump thread";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (log.TicksDone(kStreams) < 4 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  for (int i = 0; i < kStreams; ++i) pumps[size_t(i)]->Detach(streams[size_t(i)].get());

  std::lock_guard lock(log.mutex);
  // Ticks end with their 'D' events; a tick may hold only the streams attached by then.
  std::vector<std::vector<std::pair<char, int>>> ticks(1);
  for (size_t k = 0; k < log.events.size(); ++k) {
    ticks.back().push_back(log.events[k]);
    if (log.events[k].first == 'D' && (k + 1 == log.events.size() || log.events[k + 1].first != 'D'))
      ticks.emplace_back();
  }
  int whole = 0;
  for (const auto& tick : ticks) {
    if (tick.empty()) continue;
    std::string order;
    std::set<int> received, stepped, done;
    for (const auto& [what, id] : tick) {
      if (order.empty() || order.back() != what) order += what;
      (what == 'R' ? received : what == 'S' ? stepped : done).insert(id);
    }
    if (tick.back().first != 'D') continue;  // cut short by the detaches
    EXPECT_EQ(order, "RSD");
    EXPECT_EQ(received, stepped);
    EXPECT_EQ(stepped, done);
    whole += int(stepped.size()) == kStreams;
  }
  EXPECT_GE(whole, 3);
}

}  // namespace
}  // namespace dvr
