// How long a file player waits before it shows a video record: the gap between successive record
// times divided by the speed (doubled at half speed), 40 ms when the gap runs backwards or is
// 400 ms or more, and nudged at normal speed by the depth of the sound queue once sound has
// played, so that picture and sound stay together. Both window programs' file players pace by
// this one rule; each maps its own speed words and bounds onto it.
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/clock.h"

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

// Pacing waits are cut into slices so that a stop or a seek is seen within one.
inline constexpr int kPacingSleepSliceMs = 20;

// Sleeps `ms` on `clock` slice by slice, asking `interrupted()` before each slice and at the end.
// Returns false as soon as it is interrupted.
template <class Interrupted>
bool PacedSleep(Clock& clock, int ms, Interrupted&& interrupted) {
  while (ms > 0) {
    if (interrupted()) return false;
    const int slice = std::min(ms, kPacingSleepSliceMs);
    clock.SleepMs(slice);
    ms -= slice;
  }
  return !interrupted();
}

}  // namespace dvr
