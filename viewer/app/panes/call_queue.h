// Calls made on other threads (a control connection's receive thread, a live channel's threads,
// the still writer), run in order on the thread of the queue's parent. The calls wait in a queue
// under a lock of ours and the parent's thread is only woken through Qt, so everything a call
// carries is handed over under that lock (and a race checker sees the hand-over).
#pragma once

#include <QObject>
#include <deque>
#include <functional>
#include <mutex>

namespace dvr::viewer {

class CallQueue final : public QObject {
  Q_OBJECT
 public:
  // Lives on `parent`'s thread and goes with it. Calls posted after that are dropped by Qt.
  explicit CallQueue(QObject* parent);

  // Any thread.
  void Post(std::function<void()> call);
  // Calls posted and not run yet (any thread).
  size_t Waiting() const;

 private:
  Q_INVOKABLE void RunPending();

  mutable std::mutex mutex_;
  std::deque<std::function<void()>> calls_;
  bool scheduled_ = false;
};

}  // namespace dvr::viewer
