#pragma once
// The commands the recording engine steers a card with: one CaptureCommand in the system buffer
// of each device-control request.
#include "driver/kernel/types.h"

namespace grabcore {

using kernel::LONG;
using kernel::ULONG;

enum CaptureCommandCode : ULONG {
  CAPTURE_CMD_STOP = 0,
  CAPTURE_CMD_START = 1,
  CAPTURE_CMD_STOP_VIDEO = 2,
  CAPTURE_CMD_WAIT_VIDEO_LOSS = 3,
  CAPTURE_CMD_SET_HUE = 4,
  CAPTURE_CMD_SET_BRIGHTNESS = 5,
  CAPTURE_CMD_SET_SATURATION = 6,
  CAPTURE_CMD_SET_CONTRAST = 7,
  CAPTURE_CMD_SET_SIZE = 8,
  CAPTURE_CMD_SET_STANDARD = 9,
  CAPTURE_CMD_SET_OUTPUT_FORMAT = 10,
  CAPTURE_CMD_READ_GPIO = 12,
  CAPTURE_CMD_SET_FIELD_MODE = 14,
  CAPTURE_CMD_SET_BRIDGE_TIMING = 15,
  CAPTURE_CMD_GPIO_WRITE = 16,
  CAPTURE_CMD_GPIO_READ_NIBBLE = 17,
  CAPTURE_CMD_GPIO_DIR_A = 18,
  CAPTURE_CMD_GPIO_DIR_B = 19,
  CAPTURE_CMD_GPIO11_SET = 20,
  CAPTURE_CMD_GPIO11_CLEAR = 21,
  CAPTURE_CMD_GPIO11_SET_AGAIN = 22,
  CAPTURE_CMD_GPIO10_CLEAR = 23,
  CAPTURE_CMD_GPIO10_SET = 24,
  CAPTURE_CMD_GPIO9_CLEAR = 25,
  CAPTURE_CMD_GPIO9_SET = 26,
  CAPTURE_CMD_GET_DEVICE_ID = 27,
  CAPTURE_CMD_GET_VIDEO_PRESENT = 28,
};

// 12 bytes, little-endian.
struct CaptureCommand {
  ULONG code;
  LONG argument1;
  LONG argument2;
};
static_assert(sizeof(CaptureCommand) == 12);

// The capture sizes the scaler and the page tables can serve.
constexpr LONG kMaxCaptureWidth = 1024;
constexpr LONG kMaxCaptureHeight = 1152;

// The driver-wide field-handling value the next start writes to the scaler (1 after loading).
ULONG FieldHandlingValue();
void ResetFieldHandlingValue();

}  // namespace grabcore
