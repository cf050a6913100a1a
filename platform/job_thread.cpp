#include "platform/job_thread.h"

#include <pthread.h>

#include <string>

namespace dvr::platform {

JobThread::JobThread(const char* name) {
  thread_ = std::thread([this, threadName = std::string(name).substr(0, 15)] {
    pthread_setname_np(pthread_self(), threadName.c_str());
    Run();
  });
}

JobThread::~JobThread() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void JobThread::Post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_all();
}

int JobThread::Pending() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(jobs_.size()) + running_;
}

void JobThread::Run() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return quit_ || !jobs_.empty(); });
      if (jobs_.empty()) return;  // quit, and every job posted is done
      job = std::move(jobs_.front());
      jobs_.pop_front();
      ++running_;
    }
    job();
    // The job (and what it holds, a printer say) goes on this thread.
    job = nullptr;
    std::lock_guard lock(mutex_);
    --running_;
  }
}

}  // namespace dvr::platform
