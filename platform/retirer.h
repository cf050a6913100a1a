// Ends objects off the caller's thread. A window hands over an object whose destruction may wait
// (a player whose destructor joins its threads, a live channel whose thread is inside a decoder
// open or a connect) and returns at once; the retirer's thread destroys the objects in the order
// they came. The object has been told to stop before (its threads end soon), and everything it
// may still call is cut off by its owner first (a closed pane sink, a generation or serial that
// no longer matches, a weak pointer): the owner may have given its place to another object.
//
// Threads: Retire and Pending from any thread. The thread starts with the first object handed
// over. The destructor destroys what is still queued and joins: it runs when the owner goes (the
// program's exit), and the objects refer to their owner, so they must be gone before it is. This
// is why a JobThread, which leaves a job blocked at the exit behind, does not serve here.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace dvr::platform {

class Retirer {
 public:
  // `name` names the thread (at most 15 characters show).
  explicit Retirer(const char* name);
  ~Retirer();
  Retirer(const Retirer&) = delete;
  Retirer& operator=(const Retirer&) = delete;

  template <typename T>
  void Retire(std::unique_ptr<T> object) {
    if (object) Push(Retiree(object.release(), [](void* p) { delete static_cast<T*>(p); }));
  }
  // Objects handed over and not destroyed yet.
  int Pending() const;

 private:
  using Retiree = std::unique_ptr<void, void (*)(void*)>;
  void Push(Retiree retiree);
  void Run();

  std::string name_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Retiree> queue_;
  int destroying_ = 0;
  bool quit_ = false;
  std::thread thread_;
};

}  // namespace dvr::platform
