// Snapshot and print writes off the window's thread: the save and print dialogs stay on the
// window's thread, and what they chose is written (the bitmap with its fsync, the printer's pages)
// by one thread ("player-stills") that takes the jobs in order. A job hands its outcome back to the
// window through a queued call.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace dvr::player {

class StillWriter {
 public:
  StillWriter();
  // Finishes the jobs already posted, then ends the thread.
  ~StillWriter();
  StillWriter(const StillWriter&) = delete;
  StillWriter& operator=(const StillWriter&) = delete;

  void Post(std::function<void()> job);

 private:
  void Run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace dvr::player
