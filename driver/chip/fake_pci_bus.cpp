/*
 * Acts as the bus driver beneath the capture driver, loaded through its own DriverEntry and owning
 * one device object per added function. Each device's extension points back to the bus and to the
 * caller's configuration space, and that is how the static dispatch routines find both. Every
 * request ends in Finish, which records it and then completes it at once, or marks it pending and
 * completes it from deferred kernel work according to the test-set behaviour flags.
 */
#include "driver/chip/fake_pci_bus.h"

#include "driver/kernel/io_manager.h"
#include "driver/kernel/kernel.h"
#include "driver/kernel/status.h"

namespace chip {

using namespace kernel;

namespace {
// Stored in each device's extension; the static dispatch routines get the bus object and the
// configuration space only from here.
struct PdoExtension {
  FakePciBus* bus;
  PciConfigSpace* config;
};
}  // namespace

FakePciBus::FakePciBus() {
  driver_ = LoadDriver(&FakePciBus::DriverEntry);
}

// Devices are deleted before the driver that created them is unloaded.
FakePciBus::~FakePciBus() {
  for (DeviceObject* device : devices_) DeleteDevice(device);
  UnloadDriver(driver_);
}

NTSTATUS FakePciBus::DriverEntry(DriverObject* driver, const UnicodeString*) {
  driver->MajorFunction[MJ_PNP] = &FakePciBus::DispatchPnp;
  driver->MajorFunction[MJ_POWER] = &FakePciBus::DispatchPower;
  return STATUS_SUCCESS;
}

DeviceObject* FakePciBus::AddFunction(PciConfigSpace* config) {
  DeviceObject* device = nullptr;
  CreateDevice(driver_, sizeof(PdoExtension), FILE_DEVICE_BUS_EXTENDER, 0, false, &device);
  *static_cast<PdoExtension*>(device->DeviceExtension) = PdoExtension{this, config};
  // Clearing the initializing flag lets a driver above attach to the new device.
  device->Flags &= ~DO_DEVICE_INITIALIZING;
  devices_.push_back(device);
  return device;
}

NTSTATUS FakePciBus::Finish(Request* request, NTSTATUS status, ULONG_PTR information, bool later) {
  StackLocation* location = CurrentStackLocation(request);
  // Recorded before completion, with the status the bus chose, so a pended request shows up here
  // before it actually completes.
  received_.push_back({location->MajorFunction, location->MinorFunction, status});
  if (!later) {
    request->IoStatus.Status = status;
    request->IoStatus.Information = information;
    CompleteRequest(request, 0);
    return status;
  }
  // The deferred completion captures the request pointer, so the request must stay alive until the
  // deferred work runs; the caller sees STATUS_PENDING meanwhile.
  MarkPending(request);
  Kernel::Current().Defer([request, status, information] {
    request->IoStatus.Status = status;
    request->IoStatus.Information = information;
    CompleteRequest(request, 0);
  });
  return STATUS_PENDING;
}

NTSTATUS FakePciBus::DispatchPnp(DeviceObject* device, Request* request) {
  auto* extension = static_cast<PdoExtension*>(device->DeviceExtension);
  FakePciBus& bus = *extension->bus;
  StackLocation* location = CurrentStackLocation(request);
  switch (location->MinorFunction) {
    case MN_START_DEVICE:
      return bus.Finish(request, bus.behaviour.startStatus, 0, bus.behaviour.pendStart);
    case MN_READ_CONFIG:
    case MN_WRITE_CONFIG: {
      auto& config = location->Parameters.ReadWriteConfig;
      // Anything other than the configuration space fails, as do all configuration requests when
      // the test asks for failures; pending still follows the test flag.
      if (bus.behaviour.failConfigRequests || config.WhichSpace != PCI_WHICHSPACE_CONFIG)
        return bus.Finish(request, STATUS_UNSUCCESSFUL, 0, bus.behaviour.pendConfigRequests);
      if (location->MinorFunction == MN_READ_CONFIG)
        extension->config->Read(config.Offset, config.Buffer, config.Length);
      else
        extension->config->Write(config.Offset, config.Buffer, config.Length);
      // Information reports the full requested length as transferred.
      return bus.Finish(request, STATUS_SUCCESS, config.Length, bus.behaviour.pendConfigRequests);
    }
    case MN_STOP_DEVICE:
    case MN_REMOVE_DEVICE:
    case MN_QUERY_STOP_DEVICE:
    case MN_QUERY_REMOVE_DEVICE:
    case MN_CANCEL_STOP_DEVICE:
    case MN_CANCEL_REMOVE_DEVICE:
    case MN_SURPRISE_REMOVAL:
    case MN_QUERY_CAPABILITIES:
      return bus.Finish(request, STATUS_SUCCESS, 0, false);
    default:
      // Requests a bus driver does not handle keep the status they came with.
      return bus.Finish(request, request->IoStatus.Status, request->IoStatus.Information, false);
  }
}

NTSTATUS FakePciBus::DispatchPower(DeviceObject* device, Request* request) {
  auto* extension = static_cast<PdoExtension*>(device->DeviceExtension);
  // Lets the next power request through before this one is completed.
  StartNextPowerRequest(request);
  return extension->bus->Finish(request, STATUS_SUCCESS, 0, false);
}

}  // namespace chip
