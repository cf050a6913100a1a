// A sleep until a time on the steady clock that another thread can end early, for a thread that
// wakes on a timer many times a second. A condition variable's timed wait leaves its mutex marked
// as contended when it returns, so the next unlock makes a system call to wake nobody: on a
// virtual machine, where a system call costs microseconds, that is a second call per wake. Here a
// sleep is one futex call on one word, and a wake is one more, made only to end the sleeper's life.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace dvr {

class WakeableSleep {
 public:
  // Sleeps until `deadline`: true once it has passed, false once Wake was called (at once when it
  // was called before).
  bool SleepUntil(std::chrono::steady_clock::time_point deadline);
  // Ends the sleep in progress and every later one. Any thread.
  void Wake();
  bool Woken() const { return woken_.load(std::memory_order_acquire) != 0; }

 private:
  std::atomic<uint32_t> woken_{0};
};

}  // namespace dvr
