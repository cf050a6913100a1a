#include "platform/job_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace dvr::platform {
namespace {

// A snapshot or a print asked for just before the exit is still written: the destructor lets every
// job posted before it run, the slow one first and the one queued behind it after.
TEST(JobThreadTest, JobsPostedBeforeTheDestructorAllRun) {
  std::vector<int> ran;  // written on the job thread only, read after the destructor
  {
    JobThread thread("test-jobs");
    thread.Post([&ran] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      ran.push_back(1);
    });
    thread.Post([&ran] { ran.push_back(2); });
  }
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

// A job blocked for good (an open that never returns) does not keep the exit waiting: the
// destructor returns after its wait, the job queued behind is dropped, and the blocked job, when
// it returns at last, ends its thread without touching the object that is gone.
TEST(JobThreadTest, TheExitWaitsForABlockedJobOnlySoLong) {
  struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    bool started = false;
    bool finished = false;
    bool queuedRan = false;
  };
  auto gate = std::make_shared<Gate>();
  std::optional<JobThread> thread;
  thread.emplace("test-blocked", std::chrono::milliseconds(200));
  thread->Post([gate] {
    std::unique_lock lock(gate->mutex);
    gate->started = true;
    gate->opened.notify_all();
    gate->opened.wait(lock, [&] { return gate->open; });
    gate->finished = true;
    gate->opened.notify_all();
  });
  thread->Post([gate] {
    std::lock_guard lock(gate->mutex);
    gate->queuedRan = true;
  });
  {
    std::unique_lock lock(gate->mutex);
    gate->opened.wait(lock, [&] { return gate->started; });
  }
  thread.reset();  // returns although the first job still waits
  std::unique_lock lock(gate->mutex);
  EXPECT_FALSE(gate->finished);
  gate->open = true;
  gate->opened.notify_all();
  gate->opened.wait(lock, [&] { return gate->finished; });
  lock.unlock();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let the thread end, if it would run more
  lock.lock();
  EXPECT_FALSE(gate->queuedRan);
}

}  // namespace
}  // namespace dvr::platform
