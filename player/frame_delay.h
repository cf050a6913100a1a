// How long the reader thread waits before it shows a video record: the gap between successive
// record times divided by the speed (doubled at half speed), 40 ms when the gap runs backwards or
// is 400 ms or more, and nudged at normal speed by the depth of the sound queue once sound has
// played, so that picture and sound stay together.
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
