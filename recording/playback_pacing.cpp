#include "recording/playback_pacing.h"

namespace dvr {

PacedDelay PaceFrameParts(const PacingInput& in, std::uint32_t& previousTime) {
  const std::uint32_t gap = in.time - previousTime;  // unsigned: a step backwards becomes huge
  const bool normal = !in.half && in.divisor <= 1;
  std::int64_t d;
  if (in.half) {
    d = 2 * static_cast<std::int64_t>(static_cast<std::int32_t>(gap));
  } else {
    d = static_cast<std::int32_t>(gap / (in.divisor == 0 ? 1u : in.divisor));
  }
  previousTime = in.time;
  const std::int64_t longest = in.viewerBounds ? 400 : 399;
  if (d < 0 || d > longest) d = 40;
  PacedDelay out{static_cast<int>(d), 0};
  if (in.audioSeen && normal && in.audioQueued >= 0) {
    if (in.audioQueued < 5) {
      const std::int64_t shortenFrom = in.viewerBounds ? 21 : 20;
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
  slot.shift = std::clamp(shift_ + delay.nudge, -kMaxSoundShiftMs, kMaxSoundShiftMs);
  slot.due = due_.value_or(now) + delay.gap + (slot.shift - shift_);
  if (now - slot.due > kMaxLateMs) slot.due = now;
  return slot;
}

}  // namespace dvr
