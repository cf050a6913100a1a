#include "player/frame_delay.h"

#include "player/player_state.h"

namespace dvr {

int ComputeFrameDelay(const FrameDelayInput& in, std::uint32_t& previousTime) {
  const std::int32_t speed = IsSpeedCode(in.speed) ? in.speed : kSpeedNormal;
  const std::uint32_t gap = in.time - previousTime;  // unsigned: a step backwards becomes huge
  std::int64_t d;
  if (speed == kSpeedHalf) {
    d = 2 * static_cast<std::int64_t>(static_cast<std::int32_t>(gap));
  } else {
    d = static_cast<std::int32_t>(gap / static_cast<std::uint32_t>(speed));
  }
  previousTime = in.time;
  if (d < 0 || d >= 400) d = 40;
  if (in.audioSeen && speed == kSpeedNormal && in.audioQueued >= 0) {
    if (in.audioQueued < 5) {
      d = d < 20 ? d + d / 3 : d - 20;
    } else if (in.audioQueued > 9) {
      d += 20;
    }
  }
  return static_cast<int>(d);
}

}  // namespace dvr
