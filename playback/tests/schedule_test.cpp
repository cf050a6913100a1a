// The play threads' schedule on a set clock: waits counted from when the previous record was due,
// the sound nudges' bound, and a schedule fallen far behind starting again.
#include <gtest/gtest.h>

#include "playback/pacing.h"

namespace dvr {
namespace {

// Plays `records` pictures `gapMs` apart, spending `workMs` on each after its wait; returns the
// clock's time at each picture.
std::vector<std::int64_t> Play(PlaybackSchedule& schedule, SettableClock& clock, int records, int gapMs, int workMs,
                               int nudge = 0) {
  std::vector<std::int64_t> shown;
  for (int i = 0; i < records; ++i) {
    const PlaybackSchedule::Slot slot = schedule.Next({i == 0 ? 0 : gapMs, nudge}, std::uint32_t(i * gapMs));
    EXPECT_TRUE(schedule.SleepUntilDue(slot, [] { return false; }));
    schedule.Keep(slot);
    shown.push_back(clock.NowMs());
    clock.AdvanceMs(workMs);
  }
  return shown;
}

TEST(PlaybackScheduleTest, WorkPerPictureIsNotWaitedAgain) {
  for (int work : {0, 15, 39}) {
    SettableClock clock;
    PlaybackSchedule schedule(clock);
    const auto shown = Play(schedule, clock, 26, 40, work);
    for (int i = 0; i < 26; ++i) ASSERT_EQ(shown[std::size_t(i)], 40 * i) << "work " << work << ", picture " << i;
  }
}

TEST(PlaybackScheduleTest, SoundNudgesMoveTheScheduleOnlySoFar) {
  SettableClock clock;
  PlaybackSchedule schedule(clock);
  // A sound device that takes every buffer at once looks starved at every picture: -20 each.
  auto shown = Play(schedule, clock, 101, 40, 5, -20);
  EXPECT_EQ(shown.back(), 4000 - PlaybackSchedule::kMaxSoundShiftMs);
  // A queue too deep holds the pictures back, also only so far; then the shift comes back.
  SettableClock later;
  PlaybackSchedule back(later);
  shown = Play(back, later, 101, 40, 5, 20);
  EXPECT_EQ(shown.back(), 4000 + PlaybackSchedule::kMaxSoundShiftMs);
}

TEST(PlaybackScheduleTest, AScheduleFarBehindStartsAgainAndARestartCountsFromNow) {
  SettableClock clock;
  PlaybackSchedule schedule(clock);
  Play(schedule, clock, 2, 40, 0);  // due at 0 and 40
  clock.AdvanceMs(1000);            // a picture that took a second
  auto waitFor = [&](const PlaybackSchedule::Slot& slot) { return slot.due - clock.NowMs(); };
  PlaybackSchedule::Slot slot = schedule.Next({40, 0}, 80);
  EXPECT_LE(waitFor(slot), 0);
  schedule.Keep(slot);
  slot = schedule.Next({40, 0}, 120);
  EXPECT_EQ(waitFor(slot), 40) << "the pictures after it are not rushed";
  // A wait cut short (by a seek) keeps nothing: neither the due time nor the record's time.
  clock.AdvanceMs(10);
  EXPECT_FALSE(schedule.SleepUntilDue(schedule.Next({40, 0}, 160), [] { return true; }));
  EXPECT_EQ(schedule.PreviousTime(), 80u);
  EXPECT_EQ(waitFor(schedule.Next({40, 0}, 160)), 30);
  schedule.Restart(5000);
  EXPECT_EQ(schedule.PreviousTime(), 5000u);
  EXPECT_EQ(waitFor(schedule.Next({40, 0}, 5040)), 40) << "a restart counts from now";
}

}  // namespace
}  // namespace dvr
