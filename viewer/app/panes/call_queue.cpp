#include "viewer/app/panes/call_queue.h"

namespace dvr::viewer {

CallQueue::CallQueue(QObject* parent) : QObject(parent) { setObjectName("callQueue"); }

void CallQueue::Post(std::function<void()> call) {
  {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
    if (scheduled_) return;
    scheduled_ = true;
  }
  // The wake-up carries nothing: the calls are taken from the queue under its lock.
  QMetaObject::invokeMethod(this, "RunPending", Qt::QueuedConnection);
}

size_t CallQueue::Waiting() const {
  std::lock_guard lock(mutex_);
  return calls_.size();
}

void CallQueue::RunPending() {
  std::deque<std::function<void()>> calls;
  {
    std::lock_guard lock(mutex_);
    calls.swap(calls_);
    scheduled_ = false;
  }
  for (auto& call : calls) call();
}

}  // namespace dvr::viewer
