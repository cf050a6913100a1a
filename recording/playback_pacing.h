// How long a file player waits before it shows a video record: the gap between successive record
// times divided by the speed (doubled at half speed), 40 ms when the gap runs backwards or is
// 400 ms or more, and nudged at normal speed by the depth of the sound queue once sound has
// played, so that picture and sound stay together. Both window programs' file players pace by
// this one rule; each maps its own speed words and bounds onto it.
#pragma once

#include <cstdint>

namespace dvr {

struct PacingInput {
  std::uint32_t time = 0;      // the record's time, ms
  std::uint32_t divisor = 1;   // n: n times faster (0 counts as 1)
  bool half = false;           // half speed: gaps doubled (the divisor is not used)
  bool audioSeen = false;      // a sound record has been played since the player was made
  int audioQueued = -1;        // buffers waiting in the sound ring; -1 without a ring
  // The viewer's bounds: a gap of exactly 400 ms is kept, and while the sound starves a gap of
  // 20 ms is lengthened like shorter ones instead of shortened to nothing.
  bool viewerBounds = false;
};

// Returns the wait in ms (0..420) and sets previousTime to the record's time. All arithmetic is
// done on the 32-bit record times as unsigned values, so a time that wraps forward still paces.
int PaceFrame(const PacingInput& in, std::uint32_t& previousTime);

}  // namespace dvr
