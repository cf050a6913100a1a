#pragma once
// The two ways the driver reaches PCI configuration space: requests to the bus driver, and the
// host bridge's configuration ports (used only to tune a bridge's timing).
#include "driver/kernel/io.h"

namespace grabcore {

using kernel::ULONG;
using kernel::USHORT;

// Reads (read true) or writes configuration space through the bus driver below target. A read
// zeroes the buffer first. True when the bus driver's final status is a success.
bool ReadPciConfigFromBus(kernel::DeviceObject* target, bool read, void* buffer, ULONG offset, ULONG length);

// The configuration-port mechanism in use: 0 unknown, 1 or 2. Driver-wide; a fresh load of the
// driver starts at 0.
ULONG PciConfigMechanism();
void ResetPciConfigMechanism();
// Finds the mechanism the host bridge answers to; leaves 0 when neither finds a known device.
void DetectPciConfigMechanism();
// 16-bit configuration accesses through the ports, with interrupts disabled on this processor
// around each port sequence. False when no mechanism works or the device number is out of reach.
bool ReadPciConfigByPort(ULONG bus, ULONG device, ULONG function, ULONG offset, USHORT* word);
bool WritePciConfigByPort(ULONG bus, ULONG device, ULONG function, ULONG offset, USHORT word);

}  // namespace grabcore
