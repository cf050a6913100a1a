// Snapshot files and printouts are written on a thread of their own, "still-writer": a bitmap
// write ends with an fsync, and a printer's output may block (a spool file, a slow disk, a file
// that is a FIFO); neither may hold the window. The window thread takes the picture and asks the
// dialogs, then hands the write over and returns at once.
//
// Threads: Post from any thread; jobs run in order on "still-writer", and `failed` is called there
// with what a job reports (the window posts it on to its own thread). The destructor lets the jobs
// already handed over finish (a snapshot asked for is written), then joins.
#pragma once

#include <functional>
#include <string>

#include "platform/job_thread.h"

namespace dvr::viewer {

class StillWriter {
 public:
  // A job returns an empty text, or what went wrong.
  using Job = std::function<std::string()>;

  explicit StillWriter(std::function<void(const std::string& why)> failed);

  void Post(Job job);
  // Jobs handed over and not yet done.
  int Pending() const { return thread_.Pending(); }

 private:
  std::function<void(const std::string&)> failed_;
  platform::JobThread thread_{"still-writer"};  // last: its jobs finish before failed_ goes
};

}  // namespace dvr::viewer
