// The time source of the live engine and the players.
// Frame pacing, reconnect pauses and the hourly split of recordings all ask a Clock for the time
// and for their sleeps, so tests can run them against a clock they set instead of waiting.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace dvr {

// A local calendar date and time of day, as the recordings' names and the hourly split use it.
struct LocalDateTime {
  int year = 2000;  // four digits
  int month = 1;    // 1-12
  int day = 1;      // 1-31
  int hour = 0;
  int minute = 0;
  int second = 0;

  friend bool operator==(const LocalDateTime&, const LocalDateTime&) = default;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds of a steady clock; only differences mean anything.
  virtual int64_t NowMs() = 0;
  // The local wall-clock date and time.
  virtual LocalDateTime LocalNow() = 0;
  // Pauses the calling thread for about ms milliseconds.
  virtual void SleepMs(int ms) = 0;
  // The time at which a wait of ms milliseconds that starts at from_ms ends, for a thread that
  // keeps such waits for many callers instead of sleeping through each.
  virtual int64_t WaitEndMs(int64_t from_ms, int ms) { return from_ms + ms; }
};

// The process's real clock.
Clock& SystemClock();

// A clock for tests: time moves only when the test sets or advances it, or when a thread sleeps
// on it (a sleep advances the steady time by its length and returns almost at once).
class SettableClock final : public Clock {
 public:
  int64_t NowMs() override;
  LocalDateTime LocalNow() override;
  void SleepMs(int ms) override;
  // Moves the time to the wait's end at once (counted as a sleep of ms), as a sleep would.
  int64_t WaitEndMs(int64_t from_ms, int ms) override;

  void SetLocal(const LocalDateTime& local);
  void AdvanceMs(int64_t ms);
  // Total milliseconds that threads asked to sleep, and how many sleeps.
  int64_t SleptMs() const { return slept_ms_.load(); }
  int64_t Sleeps() const { return sleeps_.load(); }

 private:
  std::mutex mutex_;
  int64_t now_ms_ = 0;
  LocalDateTime local_;
  std::atomic<int64_t> slept_ms_{0};
  std::atomic<int64_t> sleeps_{0};
};

// A SettableClock whose next sleep can be held (tests): the test acts while a thread stands in
// that sleep, then lets it go on.
class HoldingClock final : public Clock {
 public:
  int64_t NowMs() override { return clock_.NowMs(); }
  LocalDateTime LocalNow() override { return clock_.LocalNow(); }
  void SleepMs(int ms) override;
  // The next sleep waits until Release, then sleeps as the SettableClock does.
  void HoldNextSleep();
  // Waits (real time) until a sleep is held; false after `timeoutMs`.
  bool WaitHeld(int timeoutMs = 60000);
  void Release();
  SettableClock& clock() { return clock_; }

 private:
  SettableClock clock_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool holdNext_ = false;
  bool held_ = false;
};

}  // namespace dvr
