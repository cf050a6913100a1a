// How long the reader thread waits before it shows a video record: the file players' pacing rule
// (recording/playback_pacing.h) for the player's speed words (half speed doubles the gaps).
#pragma once

#include <cstdint>

namespace dvr {

struct FrameDelayInput {
  std::uint32_t time = 0;       // the record's time, ms
  std::int32_t speed = 1;       // SpeedCode; anything else counts as normal speed
  bool audioSeen = false;       // a sound record has been played since the player was made
  int audioQueued = -1;         // buffers waiting in the sound ring; -1 without a ring
};

// Returns the wait in ms (0..419) and sets previousTime to the record's time.
int ComputeFrameDelay(const FrameDelayInput& in, std::uint32_t& previousTime);

}  // namespace dvr
