#pragma once
// The chip's general-purpose pins: the mode register chooses each pin's direction, the status
// register reads the pins and, written, sets the output pins.
#include "driver/grabcore/register_access.h"

namespace grabcore {

struct GpioBlock {
  explicit GpioBlock(UCHAR* window) : mode(window + 0x1B0), status(window + 0x1B4) {}
  Register32 mode;    // 0x1B0
  Register32 status;  // 0x1B4
};

}  // namespace grabcore
