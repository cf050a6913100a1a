#include "platform/retirer.h"

#include <pthread.h>

namespace dvr::platform {

Retirer::Retirer(const char* name) : name_(std::string(name).substr(0, 15)) {}

Retirer::~Retirer() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  // The program's exit: what is queued is destroyed before the owner it refers to goes.
  if (thread_.joinable()) thread_.join();
}

void Retirer::Push(Retiree retiree) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(retiree));
    if (!thread_.joinable()) {
      thread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), name_.c_str());
        Run();
      });
    }
  }
  wake_.notify_all();
}

int Retirer::Pending() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(queue_.size()) + destroying_;
}

void Retirer::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return quit_ || !queue_.empty(); });
    if (queue_.empty()) return;  // quit, and everything handed over is gone
    Retiree retiree = std::move(queue_.front());
    queue_.pop_front();
    ++destroying_;
    lock.unlock();
    retiree.reset();
    lock.lock();
    --destroying_;
  }
}

}  // namespace dvr::platform
