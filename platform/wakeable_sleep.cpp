#include "platform/wakeable_sleep.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <climits>

namespace dvr {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free,
              "the futex word is the atomic itself");

bool WakeableSleep::SleepUntil(std::chrono::steady_clock::time_point deadline) {
  using namespace std::chrono;
  // The steady clock is CLOCK_MONOTONIC, the clock of a futex wait with an absolute time.
  const auto ns = duration_cast<nanoseconds>(deadline.time_since_epoch()).count();
  const timespec at{time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)};
  for (;;) {
    if (Woken()) return false;
    if (steady_clock::now() >= deadline) return true;
    // Returns at the time, on Wake, on a signal, or at once when Wake came first.
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&woken_), FUTEX_WAIT_BITSET_PRIVATE, 0u, &at, nullptr,
            FUTEX_BITSET_MATCH_ANY);
  }
}

void WakeableSleep::Wake() {
  woken_.store(1, std::memory_order_release);
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&woken_), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

}  // namespace dvr
