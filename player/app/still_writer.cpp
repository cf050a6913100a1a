/*
 * Runs posted jobs one at a time, in posting order, on a single thread named "player-stills"; Post
 * queues under the mutex and wakes it, and the destructor sets stopping_ and joins.
 */
#include "player/app/still_writer.h"

#include <pthread.h>

namespace dvr::player {

StillWriter::StillWriter()
    : thread_([this] {
        pthread_setname_np(pthread_self(), "player-stills");
        Run();
      }) {}

StillWriter::~StillWriter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void StillWriter::Post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_all();
}

void StillWriter::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
    // Stopping ends the loop only once the queue is empty, so every job posted before destruction
    // still runs.
    if (jobs_.empty()) return;
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    lock.lock();
  }
}

}  // namespace dvr::player
