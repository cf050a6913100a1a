// One thread of its own that runs the jobs posted to it, in order: work that may block on a disk
// or a device (a bitmap write with its fsync, a printer's pages) goes there so that the window's
// thread never waits on it.
//
// Threads: Post and Pending from any thread. The destructor lets the jobs already posted finish
// (what was asked for is done), then joins.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace dvr::platform {

class JobThread {
 public:
  // `name` names the thread (at most 15 characters show).
  explicit JobThread(const char* name);
  ~JobThread();
  JobThread(const JobThread&) = delete;
  JobThread& operator=(const JobThread&) = delete;

  void Post(std::function<void()> job);
  // Jobs posted and not yet done.
  int Pending() const;

 private:
  void Run();

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  int running_ = 0;
  bool quit_ = false;
  std::thread thread_;
};

}  // namespace dvr::platform
