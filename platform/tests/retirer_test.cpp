#include "platform/retirer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace dvr::platform {
namespace {

// What the retired objects saw, shared with the test.
struct Log {
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false;   // the blocking object's destructor has begun
  bool released = false;  // the test let it go on
  std::vector<int> destroyed;
  std::vector<std::thread::id> threads;
};

// A player whose destructor joins a thread that is still busy: it waits until the test releases
// it (or gives up after a while, so a retirer that destroys on the caller's thread fails instead
// of hanging).
struct Blocking {
  explicit Blocking(Log& l) : log(l) {}
  ~Blocking() {
    std::unique_lock lock(log.mutex);
    log.entered = true;
    log.changed.notify_all();
    const bool released = log.changed.wait_for(lock, std::chrono::seconds(10), [&] { return log.released; });
    log.destroyed.push_back(released ? 1 : -1);
    log.threads.push_back(std::this_thread::get_id());
  }
  Log& log;
};

struct Quick {
  explicit Quick(Log& l) : log(l) {}
  ~Quick() {
    std::lock_guard lock(log.mutex);
    log.destroyed.push_back(2);
    log.threads.push_back(std::this_thread::get_id());
  }
  Log& log;
};

// The caller returns while the first object's destruction waits; the object handed over after it
// goes after it, and the retirer's end finishes both before it returns.
TEST(RetirerTest, DestroysOffTheCallersThreadInOrderAndFinishesAtItsEnd) {
  Log log;
  {
    Retirer retirer("test-retirer");
    retirer.Retire(std::make_unique<Blocking>(log));
    retirer.Retire(std::make_unique<Quick>(log));
    std::unique_lock lock(log.mutex);
    ASSERT_TRUE(log.changed.wait_for(lock, std::chrono::seconds(10), [&] { return log.entered; }));
    EXPECT_TRUE(log.destroyed.empty());
    EXPECT_EQ(retirer.Pending(), 2);
    log.released = true;
    log.changed.notify_all();
  }
  EXPECT_EQ(log.destroyed, (std::vector<int>{1, 2}));
  ASSERT_EQ(log.threads.size(), 2u);
  for (const std::thread::id& id : log.threads) EXPECT_NE(id, std::this_thread::get_id());
}

}  // namespace
}  // namespace dvr::platform
