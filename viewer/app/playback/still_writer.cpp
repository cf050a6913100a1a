#include "viewer/app/playback/still_writer.h"

#include <pthread.h>

namespace dvr::viewer {

StillWriter::StillWriter(std::function<void(const std::string& why)> failed) : failed_(std::move(failed)) {
  thread_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "still-writer");
    Run();
  });
}

StillWriter::~StillWriter() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void StillWriter::Post(Job job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_all();
}

int StillWriter::Pending() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(jobs_.size()) + running_;
}

void StillWriter::Run() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return quit_ || !jobs_.empty(); });
      if (jobs_.empty()) return;  // quit, and every job handed over is done
      job = std::move(jobs_.front());
      jobs_.pop_front();
      ++running_;
    }
    const std::string why = job();
    // The job (and what it holds, a printer say) goes on this thread.
    job = nullptr;
    if (!why.empty() && failed_) failed_(why);
    std::lock_guard lock(mutex_);
    --running_;
  }
}

}  // namespace dvr::viewer
