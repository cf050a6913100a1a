// The state word and speed word through which the player's window drives a DvrPlayer. The window
// writes them; the reader thread reads them once per record and writes them itself after a single
// step (paused) and at the end of the file (stopped).
#pragma once

#include <cstdint>

#include "playback/pacing.h"

namespace dvr {

enum class PlayerState : std::int32_t {
  Stopped = 0,     // no reader thread; the next play opens the file again
  Paused = 1,      // the reader waits
  Playing = 2,     // paced at normal speed
  FastOrSlow = 3,  // paced by the speed word
  SingleStep = 4,  // one record, then Paused
};

// The speed word: 1 normal, 2, 4, 8 and 16 times faster, 12 half speed.
enum SpeedCode : std::int32_t {
  kSpeedNormal = 1,
  kSpeed2X = 2,
  kSpeed4X = 4,
  kSpeed8X = 8,
  kSpeed16X = 16,
  kSpeedHalf = 12,
};

constexpr bool IsSpeedCode(std::int32_t s) {
  return s == kSpeedNormal || s == kSpeed2X || s == kSpeed4X || s == kSpeed8X || s == kSpeed16X || s == kSpeedHalf;
}

// The file pacing rule's speed for a speed word (anything else counts as normal speed), with the
// player's bounds.
constexpr PacingInput PacingForSpeed(std::int32_t speed) {
  PacingInput in;
  if (speed == kSpeedHalf) {
    in.half = true;
  } else if (IsSpeedCode(speed)) {
    in.divisor = static_cast<std::uint32_t>(speed);
  }
  in.bounds = FileBounds::Player;
  return in;
}

}  // namespace dvr
