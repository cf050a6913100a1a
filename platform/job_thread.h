// One thread of its own that runs the jobs posted to it, in order: work that may block on a disk
// or a device (a bitmap write with its fsync, a printer's pages) goes there so that the window's
// thread never waits on it.
//
// Threads: Post and Pending from any thread. The destructor lets the jobs already posted finish
// (what was asked for is done), then joins; but it waits at most `exitWait` for them: a job still
// blocked then (a hung network share, a FIFO nobody reads) is left behind on its detached thread
// with a line on stderr, the jobs queued behind it are dropped, and the program can end. A job
// left behind must not reach its owner when it returns: the owner hands it only what outlives it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace dvr::platform {

class JobThread {
 public:
  static constexpr std::chrono::milliseconds kExitWait{5000};

  // `name` names the thread (at most 15 characters show).
  explicit JobThread(const char* name, std::chrono::milliseconds exitWait = kExitWait);
  ~JobThread();
  JobThread(const JobThread&) = delete;
  JobThread& operator=(const JobThread&) = delete;

  void Post(std::function<void()> job);
  // Jobs posted and not yet done.
  int Pending() const;

 private:
  // Shared with the thread, so that a thread left behind at exit still has it.
  struct State {
    std::mutex mutex;
    std::condition_variable wake;  // a job or the quit for the thread
    std::condition_variable done;  // the thread has ended its work
    std::deque<std::function<void()>> jobs;
    int running = 0;
    bool quit = false;
    bool finished = false;
    bool abandoned = false;
  };
  static void Run(const std::shared_ptr<State>& state);

  std::string name_;
  std::chrono::milliseconds exitWait_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace dvr::platform
