// The speed word through which the player's window drives a DvrPlayer, and the state word
// (PlayerState, the file engine's).
#pragma once

#include <cstdint>

#include "playback/file_playback.h"
#include "playback/pacing.h"

namespace dvr {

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
