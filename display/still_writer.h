// Snapshot files and printouts of both window programs are written on a thread of their own,
// "still-writer": a bitmap write ends with an fsync, and a printer's output may block (a spool
// file, a slow disk, a file that is a FIFO); neither may hold the window. The window thread takes
// the picture and asks the dialogs, then hands the write over and returns at once.
//
// Threads: Post from any thread; jobs run in order on "still-writer", and `failed` is called there
// with what a job reports, `noted` with what it has to tell (the window posts both on to its own
// thread). The destructor lets the jobs
// already handed over finish (a snapshot asked for is written), but waits for them only so long
// (platform::JobThread): a job still blocked then is left behind, and `failed` is no longer called
// for it, so nothing reaches the window that owned the writer.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/job_thread.h"

namespace dvr {

// What a job did: nothing to say, what went wrong (a job may return that text alone), or a note
// for the user (where a snapshot went).
struct StillResult {
  StillResult() = default;
  StillResult(std::string why) : failure(std::move(why)) {}  // NOLINT: a job returns its failure
  static StillResult Note(std::string text) {
    StillResult r;
    r.note = std::move(text);
    return r;
  }
  std::string failure;
  std::string note;
};

class StillWriter {
 public:
  using Job = std::function<StillResult()>;

  // `failed` and `noted` (may be empty) are called on the writer's thread.
  explicit StillWriter(std::function<void(const std::string& why)> failed,
                       std::function<void(const std::string& note)> noted = nullptr,
                       std::chrono::milliseconds exitWait = platform::JobThread::kExitWait);
  ~StillWriter();
  StillWriter(const StillWriter&) = delete;
  StillWriter& operator=(const StillWriter&) = delete;

  void Post(Job job);
  // Jobs handed over and not yet done.
  int Pending() const { return thread_->Pending(); }

 private:
  // Outlives the writer in a job left behind at exit; emptied when the writer goes.
  struct Report {
    std::mutex mutex;
    std::function<void(const std::string&)> failed;
    std::function<void(const std::string&)> noted;
  };
  std::shared_ptr<Report> report_ = std::make_shared<Report>();
  std::unique_ptr<platform::JobThread> thread_;
};

}  // namespace dvr
