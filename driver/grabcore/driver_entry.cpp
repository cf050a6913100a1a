/*
 * Sets up the driver once when it loads: it resets the PCI configuration mechanism and the
 * field-handling value that all cards share, then points AddDevice, the unload routine and eight
 * dispatch slots at the grabcore routines.
 */
#include "driver/grabcore/capture_command.h"
#include "driver/grabcore/grabcore.h"
#include "driver/grabcore/pci_config.h"
#include "driver/kernel/interfaces.h"

namespace grabcore {

using namespace kernel;

NTSTATUS DriverEntry(DriverObject* driver, const UnicodeString*) {
  DebugPrint("t\n");
  ResetPciConfigMechanism();
  ResetFieldHandlingValue();
  driver->AddDevice = &AddDevice;
  driver->DriverUnload = &DriverUnload;
  driver->MajorFunction[MJ_CREATE] = &DispatchCreate;
  driver->MajorFunction[MJ_CLOSE] = &DispatchClose;
  driver->MajorFunction[MJ_READ] = &DispatchRead;
  driver->MajorFunction[MJ_WRITE] = &DispatchWrite;
  driver->MajorFunction[MJ_DEVICE_CONTROL] = &DispatchDeviceControl;
  driver->MajorFunction[MJ_CLEANUP] = &DispatchCleanup;
  driver->MajorFunction[MJ_POWER] = &DispatchPower;
  driver->MajorFunction[MJ_PNP] = &DispatchPnp;
  return STATUS_SUCCESS;
}

// Frees nothing; it only reports when a device object is still attached to the driver.
void DriverUnload(DriverObject* driver) {
  DebugPrint("t\n");
  if (driver->FirstDevice != nullptr) DebugPrint("DeviceObject not null\n");
}

}  // namespace grabcore
