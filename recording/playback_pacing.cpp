#include "recording/playback_pacing.h"

namespace dvr {

int PaceFrame(const PacingInput& in, std::uint32_t& previousTime) {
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
  if (in.audioSeen && normal && in.audioQueued >= 0) {
    if (in.audioQueued < 5) {
      const std::int64_t shortenFrom = in.viewerBounds ? 21 : 20;
      d = d < shortenFrom ? d + d / 3 : d - 20;
    } else if (in.audioQueued > 9) {
      d += 20;
    }
  }
  return static_cast<int>(d);
}

}  // namespace dvr
