#include "platform/wakeable_sleep.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace dvr {
namespace {

using std::chrono::steady_clock;
using namespace std::chrono_literals;

// A sleep lasts until its time, and not less.
TEST(WakeableSleep, SleepsUntilItsTime) {
  WakeableSleep sleep;
  const auto deadline = steady_clock::now() + 30ms;
  EXPECT_TRUE(sleep.SleepUntil(deadline));
  EXPECT_GE(steady_clock::now(), deadline);
  EXPECT_TRUE(sleep.SleepUntil(steady_clock::now() - 1ms)) << "a time that has passed";
}

// Wake ends a sleep in progress on another thread long before its time, and every sleep after it
// at once: the pump thread ends as soon as its last stream leaves.
TEST(WakeableSleep, WakeEndsTheSleepInProgressAndLaterOnes) {
  WakeableSleep sleep;
  const auto start = steady_clock::now();
  const auto far = start + 60s;
  bool slept = true;
  std::thread sleeper([&] { slept = sleep.SleepUntil(far); });
  std::this_thread::sleep_for(20ms);  // most likely asleep by now; a wake before the sleep counts too
  sleep.Wake();
  sleeper.join();
  EXPECT_FALSE(slept);
  EXPECT_LT(steady_clock::now() - start, 30s) << "woken, not at its time";
  EXPECT_TRUE(sleep.Woken());
  EXPECT_FALSE(sleep.SleepUntil(far));
}

}  // namespace
}  // namespace dvr
