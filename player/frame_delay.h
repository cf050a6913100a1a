// How long the reader thread waits before it shows a video record: the file players' pacing rule
// (recording/playback_pacing.h) for the player's speed words (half speed doubles the gaps).
#pragma once

#include <cstdint>

#include "recording/playback_pacing.h"

namespace dvr {

struct FrameDelayInput {
  std::uint32_t time = 0;       // the record's time, ms
  std::int32_t speed = 1;       // SpeedCode; anything else counts as normal speed
  bool audioSeen = false;       // a sound record has been played since the player was made
  int audioQueued = -1;         // buffers waiting in the sound ring; -1 without a ring
};

// The wait in ms (0..419), as the gap by the speed and the sound queue's nudge; sets previousTime
// to the record's time.
PacedDelay FrameDelayParts(const FrameDelayInput& in, std::uint32_t& previousTime);
inline int ComputeFrameDelay(const FrameDelayInput& in, std::uint32_t& previousTime) {
  return FrameDelayParts(in, previousTime).total();
}

}  // namespace dvr
