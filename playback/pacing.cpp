/*
 * Works out the waits of the three pacing rules and places each file record on the schedule's
 * clock. Next only proposes a slot; the caller stores it with Keep once the record is shown.
 */
#include "playback/pacing.h"

namespace dvr {
namespace {

// Rounds down for a positive b, so a negative due time in us maps to the ms at or before it: -1500
// / 1000 gives -2, not -1.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a / b - (a % b < 0 ? 1 : 0); }

}  // namespace

PacedDelay PaceFileFrame(const PacingInput& in, std::uint32_t& previousTime) {
  const std::uint32_t gap = in.time - previousTime;  // unsigned: a step backwards becomes huge
  const bool normal = !in.half && in.divisor <= 1;
  std::int64_t d;
  int fractionUs = 0;
  if (in.half) {
    // The unsigned gap is read as signed, so a step backwards doubles to a negative wait, which
    // becomes 40 ms below.
    d = 2 * static_cast<std::int64_t>(static_cast<std::int32_t>(gap));
  } else {
    const std::uint32_t divisor = in.divisor == 0 ? 1u : in.divisor;
    d = static_cast<std::int32_t>(gap / divisor);
    // What the division left over, in us: a 40 ms gap at divisor 16 gives d 2 and a fraction of
    // 500.
    fractionUs = static_cast<int>(std::uint64_t{gap % divisor} * 1000 / divisor);
  }
  previousTime = in.time;
  const bool viewer = in.bounds == FileBounds::Viewer;
  const std::int64_t longest = viewer ? 400 : 399;
  if (d < 0 || d > longest) {
    d = 40;
    fractionUs = 0;
  }
  PacedDelay out{static_cast<int>(d), 0, fractionUs};
  if (in.audioSeen && normal && in.audioQueued >= 0) {
    if (in.audioQueued < 5) {
      const std::int64_t shortenFrom = viewer ? 21 : 20;
      // Starving sound: a short gap grows by a third (15 ms becomes 20), and a longer one loses 20
      // ms.
      out.nudge = static_cast<int>(d < shortenFrom ? d / 3 : -20);
    } else if (in.audioQueued > 9) {
      out.nudge = 20;
    }
  }
  return out;
}

int PaceStreamFrame(const StreamPacingInput& in, std::uint32_t& previousTime) {
  const std::int64_t gap = std::int64_t(in.time) - std::int64_t(previousTime);
  previousTime = in.time;
  if (in.cif) return kCifStreamDelayMs;
  std::int64_t d = gap < 1 || gap > 400 ? 40 : gap;
  // Keep the sound fed: faster while few buffers wait, slower while many do.
  if (in.audioQueued >= 0 && in.audioQueued < 5) d = d < 21 ? d + d / 3 : d - 20;
  else if (in.audioQueued > 9) d += 20;
  return int(d);
}

int FramePacer::FrameDelay(std::uint32_t t, int queued) {
  // The difference in 64 bits: a time that went backwards gives a negative gap, not a huge one.
  std::int64_t d = std::int64_t(t) - std::int64_t(last_time_);
  last_time_ = t;
  if (d < 1 || d > 400) d = 40;
  // Only with more than 5 records waiting; longer gaps lose more, and gaps under 31 ms stay as
  // they are.
  if (queued > 5) {
    if (d >= 101) {
      d -= 30;
    } else if (d >= 61) {
      d -= 20;
    } else if (d >= 31) {
      d -= 10;
    }
  }
  return int(d);
}

PlaybackSchedule::Slot PlaybackSchedule::Next(const PacedDelay& delay, std::uint32_t time) {
  const std::int64_t now = clock_.NowMs();
  Slot slot;
  slot.time = time;
  // stepUs adds only the part of the nudge that the clamp let through.
  slot.shift = std::clamp(shift_ + delay.nudge, -kMaxSoundShiftMs, kMaxSoundShiftMs);
  const std::int64_t stepUs =
      std::int64_t{delay.gap} * 1000 + delay.gapFractionUs + std::int64_t{slot.shift - shift_} * 1000;
  slot.dueUs = dueUs_.value_or(now * 1000) + stepUs;
  slot.due = FloorDiv(slot.dueUs, 1000);
  if (now - slot.due > kMaxLateMs) {
    slot.due = now;
    slot.dueUs = now * 1000;
  }
  return slot;
}

}  // namespace dvr
