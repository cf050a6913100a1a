#include "display/still_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace dvr {
namespace {

struct Told {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> lines;
  void Add(const std::string& line) {
    std::lock_guard lock(mutex);
    lines.push_back(line);
    changed.notify_all();
  }
};

// What the jobs report reaches the owner: failures to `failed`, notes to `noted`, nothing for a
// job with nothing to say; and the jobs handed over before the writer goes are all done.
TEST(StillWriterTest, ReportsWhatEachJobSaysAndFinishesThemAll) {
  auto told = std::make_shared<Told>();
  {
    StillWriter writer([told](const std::string& why) { told->Add("failed: " + why); },
                       [told](const std::string& note) { told->Add("noted: " + note); });
    writer.Post([] { return std::string("disk full"); });
    writer.Post([] { return StillResult(); });
    writer.Post([] { return StillResult::Note("saved as a.bmp"); });
  }
  EXPECT_EQ(told->lines, (std::vector<std::string>{"failed: disk full", "noted: saved as a.bmp"}));
}

// A write left behind at exit reaches no one when it ends at last: the owner (a window) is gone.
TEST(StillWriterTest, AWriteLeftBehindAtExitTellsNoOne) {
  auto told = std::make_shared<Told>();
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false, open = false, returned = false;
  };
  auto gate = std::make_shared<Gate>();
  std::optional<StillWriter> writer;
  writer.emplace([told](const std::string& why) { told->Add(why); }, nullptr, std::chrono::milliseconds(100));
  writer->Post([gate] {
    std::unique_lock lock(gate->mutex);
    gate->started = true;
    gate->changed.notify_all();
    gate->changed.wait(lock, [&] { return gate->open; });
    gate->returned = true;
    gate->changed.notify_all();
    return std::string("blocked open");
  });
  {
    std::unique_lock lock(gate->mutex);
    gate->changed.wait(lock, [&] { return gate->started; });
  }
  writer.reset();
  std::unique_lock lock(gate->mutex);
  gate->open = true;
  gate->changed.notify_all();
  gate->changed.wait(lock, [&] { return gate->returned; });
  lock.unlock();
  // The report follows the job's return on its thread; a new job's failure would come after it.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::lock_guard toldLock(told->mutex);
  EXPECT_TRUE(told->lines.empty());
}

}  // namespace
}  // namespace dvr
