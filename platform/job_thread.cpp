#include "platform/job_thread.h"

#include <pthread.h>

#include <cstdio>
#include <thread>

namespace dvr::platform {

JobThread::JobThread(const char* name, std::chrono::milliseconds exitWait)
    : name_(std::string(name).substr(0, 15)), exitWait_(exitWait) {
  std::thread([state = state_, threadName = name_] {
    pthread_setname_np(pthread_self(), threadName.c_str());
    Run(state);
  }).detach();
}

JobThread::~JobThread() {
  std::unique_lock lock(state_->mutex);
  state_->quit = true;
  state_->wake.notify_all();
  if (state_->done.wait_for(lock, exitWait_, [this] { return state_->finished; })) return;
  // The thread keeps its state alive; what is still queued would reach an owner that is gone.
  state_->abandoned = true;
  std::deque<std::function<void()>> dropped;
  dropped.swap(state_->jobs);
  const int left = int(dropped.size()) + state_->running;
  lock.unlock();
  std::fprintf(stderr, "%s: %d job(s) not done after %lld ms at exit (a write is blocked); left behind\n",
               name_.c_str(), left, static_cast<long long>(exitWait_.count()));
}

void JobThread::Post(std::function<void()> job) {
  std::lock_guard lock(state_->mutex);
  state_->jobs.push_back(std::move(job));
  state_->wake.notify_all();
}

int JobThread::Pending() const {
  std::lock_guard lock(state_->mutex);
  return static_cast<int>(state_->jobs.size()) + state_->running;
}

void JobThread::Run(const std::shared_ptr<State>& state) {
  std::unique_lock lock(state->mutex);
  for (;;) {
    state->wake.wait(lock, [&] { return state->quit || !state->jobs.empty(); });
    if (state->jobs.empty()) break;  // quit, and every job posted is done (none after abandonment)
    std::function<void()> job = std::move(state->jobs.front());
    state->jobs.pop_front();
    ++state->running;
    lock.unlock();
    job();
    // The job (and what it holds, a printer say) goes on this thread.
    job = nullptr;
    lock.lock();
    --state->running;
  }
  state->finished = true;
  state->done.notify_all();
}

}  // namespace dvr::platform
