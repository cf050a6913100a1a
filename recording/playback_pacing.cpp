/*
 * Computes how long to wait before a video record, then turns those waits into due times on a
 * clock. PaceFrameParts splits the wait into whole milliseconds, a microsecond remainder and a
 * nudge taken from the sound queue. PlaybackSchedule::Next adds these to the running microsecond
 * due time, or to now when there is none yet, so fractions of a millisecond carry over from frame
 * to frame instead of being lost.
 */
#include "recording/playback_pacing.h"

namespace dvr {
namespace {

// Rounds toward minus infinity: -1500 / 1000 gives -2, not -1, so a due time just below zero maps
// to the earlier millisecond.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a / b - (a % b < 0 ? 1 : 0); }

}  // namespace

PacedDelay PaceFrameParts(const PacingInput& in, std::uint32_t& previousTime) {
  const std::uint32_t gap = in.time - previousTime;  // unsigned: a step backwards becomes huge
  const bool normal = !in.half && in.divisor <= 1;
  std::int64_t d;
  int fractionUs = 0;
  if (in.half) {
    // At half speed the gap is read as signed, so a small backwards step stays negative and is
    // replaced by 40 below.
    d = 2 * static_cast<std::int64_t>(static_cast<std::int32_t>(gap));
  } else {
    const std::uint32_t divisor = in.divisor == 0 ? 1u : in.divisor;
    // For example, a gap of 100 at divisor 3 gives d = 33 and fractionUs = 1 * 1000 / 3 = 333.
    d = static_cast<std::int32_t>(gap / divisor);
    fractionUs = static_cast<int>(std::uint64_t{gap % divisor} * 1000 / divisor);
  }
  previousTime = in.time;
  // With viewer bounds a gap of exactly 400 ms is kept; without them, 400 falls into the 40 ms
  // fallback.
  const std::int64_t longest = in.viewerBounds ? 400 : 399;
  if (d < 0 || d > longest) {
    d = 40;
    fractionUs = 0;
  }
  PacedDelay out{static_cast<int>(d), 0, fractionUs};
  if (in.audioSeen && normal && in.audioQueued >= 0) {
    if (in.audioQueued < 5) {
      const std::int64_t shortenFrom = in.viewerBounds ? 21 : 20;
      // While sound is short, gaps below the threshold are lengthened by a third (15 gives +5) and
      // longer gaps are shortened by 20.
      out.nudge = static_cast<int>(d < shortenFrom ? d / 3 : -20);
    } else if (in.audioQueued > 9) {
      out.nudge = 20;
    }
  }
  return out;
}

PlaybackSchedule::Slot PlaybackSchedule::Next(const PacedDelay& delay, std::uint32_t time) {
  const std::int64_t now = clock_.NowMs();
  Slot slot;
  slot.time = time;
  // The shift stays within plus or minus kMaxSoundShiftMs, and only the part of the nudge that
  // fits changes the step below.
  slot.shift = std::clamp(shift_ + delay.nudge, -kMaxSoundShiftMs, kMaxSoundShiftMs);
  const std::int64_t stepUs =
      std::int64_t{delay.gap} * 1000 + delay.gapFractionUs + std::int64_t{slot.shift - shift_} * 1000;
  slot.dueUs = dueUs_.value_or(now * 1000) + stepUs;
  slot.due = FloorDiv(slot.dueUs, 1000);
  // When the schedule is more than kMaxLateMs behind, it restarts from now instead of rushing
  // frames to catch up.
  if (now - slot.due > kMaxLateMs) {
    slot.due = now;
    slot.dueUs = now * 1000;
  }
  return slot;
}

}  // namespace dvr
