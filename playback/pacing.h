// How long a player waits before it shows a video record. Three rules, one per kind of source:
//
// - the file rule (PaceFileFrame): for recordings played from a file by Rewindor and the viewer's
//   local player. The gap between successive record times divided by the speed (doubled at half
//   speed), 40 ms when the gap runs backwards or is too long, and nudged at normal speed by the
//   depth of the sound queue once sound has played, so that picture and sound stay together. Each
//   program passes its own speed and bounds (FileBounds).
// - the stream rule (PaceStreamFrame): for a recording played from a recorder's file port. The gap
//   as it is, 40 ms when it is not 1..400 ms, nudged by the sound queue while playing; CIF streams
//   at a fixed kCifStreamDelayMs.
// - the live catch-up rule (FramePacer): for a live camera. The gap, shortened while records pile
//   up in the ring so the picture catches up.
//
// The waits of the file players are kept on a clock (PlaybackSchedule): each record is due its wait
// after the previous record was due, so the time spent reading, decoding and showing a picture is
// not waited again.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "platform/clock.h"

namespace dvr {

// The file rule's bounds. Rewindor's: gaps of 0..399 ms are kept, and a starving sound shortens a
// gap of 20 ms or more by 20. The viewer's: a gap of exactly 400 ms is kept too, and a gap of 20 ms
// is lengthened like shorter ones instead of shortened to nothing.
enum class FileBounds { Player, Viewer };

struct PacingInput {
  std::uint32_t time = 0;      // the record's time, ms
  std::uint32_t divisor = 1;   // n: n times faster (0 counts as 1)
  bool half = false;           // half speed: gaps doubled (the divisor is not used)
  bool audioSeen = false;      // a sound record has been played since the player was made
  int audioQueued = -1;        // buffers waiting in the sound ring; -1 without a ring
  FileBounds bounds = FileBounds::Player;
};

// The rule's two parts: the gap by the speed, and the sound queue's nudge on top of it. The gap is
// in whole ms; what the division by the speed left over is kept in gapFractionUs (0..999), so that
// a schedule adding up the gaps keeps the exact time (40 ms at 16X is 2.5 ms, not 2).
struct PacedDelay {
  int gap = 0;
  int nudge = 0;
  int gapFractionUs = 0;
  int total() const { return gap + nudge; }
};

// The file rule. Returns the wait in ms (0..420) and sets previousTime to the record's time. All
// arithmetic is done on the 32-bit record times as unsigned values, so a time that wraps forward
// still paces.
PacedDelay PaceFileFrame(const PacingInput& in, std::uint32_t& previousTime);

// The stream rule's fixed wait for CIF pictures, ms.
inline constexpr int kCifStreamDelayMs = 80;

struct StreamPacingInput {
  std::uint32_t time = 0;  // the record's time, ms
  bool cif = false;        // CIF pictures: kCifStreamDelayMs whatever the gap
  // Buffers waiting in the sound ring while the pane's sound plays at normal speed after a sound
  // record came; -1 otherwise (no nudge).
  int audioQueued = -1;
};

// The stream rule: the wait in ms; sets previousTime to the record's time. The gap is taken in 64
// bits, so a time that went backwards is a negative gap (40 ms), not a huge one.
int PaceStreamFrame(const StreamPacingInput& in, std::uint32_t& previousTime);

// The live catch-up rule, with the time of the last record it paced.
class FramePacer {
 public:
  // The wait before the picture of record time t (ms), with `queued` records waiting in the ring.
  int FrameDelay(std::uint32_t t, int queued);

 private:
  std::uint32_t last_time_ = 0;
};

// The waits of one play thread on its clock. A record is due its gap after the previous record
// was due, so a file plays in real time whatever the work per picture costs. The due times are kept
// in microseconds, gaps with their fractions, so that the speed holds over a run; a slot is due at
// the whole ms at or before its exact time. The sound nudges move the schedule by at most
// kMaxSoundShiftMs in all: a sound device that takes its buffers at once (ALSA's null device)
// always looks starved, and must not make the pictures run ahead. A schedule
// fallen more than kMaxLateMs behind (a picture that took long) starts again from now instead of
// rushing the pictures after it. The schedule also keeps the time of the last record shown, which
// the rule measures the next gap from.
class PlaybackSchedule {
 public:
  static constexpr int kMaxSoundShiftMs = 400;
  static constexpr int kMaxLateMs = 250;

  struct Slot {
    std::int64_t due = 0;     // on the clock, ms
    std::int64_t dueUs = 0;   // the exact due time, us
    int shift = 0;            // the sound nudges so far
    std::uint32_t time = 0;   // the record's time
  };

  explicit PlaybackSchedule(Clock& clock) : clock_(clock) {}
  // The next record's wait counts from now: after a pause or a step; after an open or a seek also
  // with the time the next gap is measured from.
  void Restart() { dueUs_.reset(); }
  void Restart(std::uint32_t previousTime) {
    dueUs_.reset();
    previousTime_ = previousTime;
  }
  std::uint32_t PreviousTime() const { return previousTime_; }
  // When the record at `time` is due, `delay` (the rule's wait from PreviousTime) after the previous
  // one was. Nothing is kept until Keep.
  Slot Next(const PacedDelay& delay, std::uint32_t time);
  // Sleeps on the clock, slice by slice, until the slot is due; false when `interrupted()` cut the
  // wait. A cut wait leaves the schedule as it was: the record can be read again, due when it was.
  template <class Interrupted>
  bool SleepUntilDue(const Slot& slot, Interrupted&& interrupted);
  void Keep(const Slot& slot) {
    dueUs_ = slot.dueUs;
    shift_ = slot.shift;
    previousTime_ = slot.time;
  }

 private:
  Clock& clock_;
  std::optional<std::int64_t> dueUs_;  // when the last record shown was due, us
  int shift_ = 0;
  std::uint32_t previousTime_ = 0;
};

// Pacing waits are cut into slices so that a stop or a seek is seen within one.
inline constexpr int kPacingSleepSliceMs = 20;

// Sleeps `ms` on `clock` slice by slice, asking `interrupted()` before each slice and at the end.
// Returns false as soon as it is interrupted.
template <class Interrupted>
bool PacedSleep(Clock& clock, int ms, Interrupted&& interrupted) {
  while (ms > 0) {
    if (interrupted()) return false;
    const int slice = std::min(ms, kPacingSleepSliceMs);
    clock.SleepMs(slice);
    ms -= slice;
  }
  return !interrupted();
}

template <class Interrupted>
bool PlaybackSchedule::SleepUntilDue(const Slot& slot, Interrupted&& interrupted) {
  const int ms = static_cast<int>(std::max<std::int64_t>(0, slot.due - clock_.NowMs()));
  return PacedSleep(clock_, ms, std::forward<Interrupted>(interrupted));
}

}  // namespace dvr
