/*
 * Implements the real clock and two test clocks. RealClock reads the steady clock and the local
 * time, and truly sleeps. SettableClock keeps a mutex-guarded steady time that moves only through
 * AdvanceMs, SleepMs and WaitEndMs, and counts sleeps in atomics. HoldingClock wraps a
 * SettableClock: after HoldNextSleep it parks the next sleeping thread until Release, and WaitHeld
 * lets the test wait for that moment.
 */
#include "platform/clock.h"

#include <chrono>
#include <ctime>
#include <thread>

namespace dvr {
namespace {

class RealClock final : public Clock {
 public:
  int64_t NowMs() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  LocalDateTime LocalNow() override {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    // tm_year counts from 1900 and tm_mon from 0, hence the corrections below.
    localtime_r(&now, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
  }

  void SleepMs(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

}  // namespace

Clock& SystemClock() {
  // Created on the first call and shared by every caller after that.
  static RealClock clock;
  return clock;
}

int64_t SettableClock::NowMs() {
  std::lock_guard lock(mutex_);
  return now_ms_;
}

LocalDateTime SettableClock::LocalNow() {
  std::lock_guard lock(mutex_);
  return local_;
}

void SettableClock::SleepMs(int ms) {
  {
    std::lock_guard lock(mutex_);
    now_ms_ += ms;
  }
  // The counters are atomics, so they are updated outside the lock.
  slept_ms_ += ms;
  ++sleeps_;
  // Let the other threads run, as a real sleep would, without the wait.
  std::this_thread::sleep_for(std::chrono::microseconds(200));
}

int64_t SettableClock::WaitEndMs(int64_t from_ms, int ms) {
  const int64_t end = from_ms + ms;
  {
    std::lock_guard lock(mutex_);
    // Time never moves backwards. Example: now 1000, from_ms 900, ms 50 gives end 950; the time
    // stays 1000 and 950 is returned.
    if (now_ms_ < end) now_ms_ = end;
  }
  slept_ms_ += ms;
  ++sleeps_;
  return end;
}

void SettableClock::SetLocal(const LocalDateTime& local) {
  std::lock_guard lock(mutex_);
  local_ = local;
}

void SettableClock::AdvanceMs(int64_t ms) {
  std::lock_guard lock(mutex_);
  now_ms_ += ms;
}

void HoldingClock::SleepMs(int ms) {
  {
    std::unique_lock lock(mutex_);
    // Only the first sleep after HoldNextSleep is held. The flag is cleared so later sleeps pass
    // straight through.
    if (holdNext_) {
      holdNext_ = false;
      held_ = true;
      // Wakes a test that is blocked in WaitHeld.
      cv_.notify_all();
      cv_.wait(lock, [&] { return !held_; });
    }
  }
  // The sleep runs after release and outside this clock's lock, so it advances the inner
  // SettableClock as usual.
  clock_.SleepMs(ms);
}

void HoldingClock::HoldNextSleep() {
  std::lock_guard lock(mutex_);
  holdNext_ = true;
}

bool HoldingClock::WaitHeld(int timeoutMs) {
  std::unique_lock lock(mutex_);
  // Returns true as soon as a sleep is held, and false if the timeout passes first.
  return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return held_; });
}

void HoldingClock::Release() {
  std::lock_guard lock(mutex_);
  held_ = false;
  cv_.notify_all();
}

}  // namespace dvr
