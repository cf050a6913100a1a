#pragma once
// Releasing what a card's device holds, shared by device removal and by an AddDevice that fails
// half-way.
#include "driver/grabcore/capture_device_extension.h"

namespace grabcore {

void FreePageTables(CaptureDeviceExtension* extension);
void FreeRequestRings(CaptureDeviceExtension* extension);
// Destroys the chip context (which stops capture) and unmaps the register window.
void ReleaseChip(CaptureDeviceExtension* extension);

}  // namespace grabcore
