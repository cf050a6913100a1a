/*
 * Maps the player's speed code onto the shared pacing rule. An unknown code counts as normal
 * speed; half speed keeps divisor 1 and sets the half flag instead of dividing.
 */
#include "player/frame_delay.h"

#include "player/player_state.h"

namespace dvr {

PacedDelay FrameDelayParts(const FrameDelayInput& in, std::uint32_t& previousTime) {
  const std::int32_t speed = IsSpeedCode(in.speed) ? in.speed : kSpeedNormal;
  PacingInput p;
  p.time = in.time;
  p.half = speed == kSpeedHalf;
  p.divisor = p.half ? 1u : static_cast<std::uint32_t>(speed);
  p.audioSeen = in.audioSeen;
  p.audioQueued = in.audioQueued;
  return PaceFrameParts(p, previousTime);
}

}  // namespace dvr
