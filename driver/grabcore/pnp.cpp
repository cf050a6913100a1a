#include "driver/grabcore/chip_context.h"
#include "driver/grabcore/device_resources.h"
#include "driver/grabcore/grabcore.h"
#include "driver/kernel/hardware.h"
#include "driver/kernel/interfaces.h"
#include "driver/kernel/pool.h"

namespace grabcore {

using namespace kernel;

namespace {
NTSTATUS PassDown(CaptureDeviceExtension* extension, Request* request) {
  SkipCurrentStackLocation(request);
  return CallDriver(extension->lowerDevice, request);
}

NTSTATUS CompleteWith(Request* request, NTSTATUS status) {
  request->IoStatus.Status = status;
  CompleteRequest(request, 0);
  return status;
}

void DisconnectCardInterrupt(CaptureDeviceExtension* extension) {
  if (extension->interrupt != nullptr) DisconnectInterrupt(extension->interrupt);
  extension->interrupt = nullptr;
}

// Reads the card's resources: the interrupt, and the first memory resource as the register
// window with a fresh chip context built on it.
NTSTATUS TakeResources(CaptureDeviceExtension* extension, const ResourceList* resources) {
  if (resources == nullptr || resources->List.empty()) return STATUS_DEVICE_CONFIGURATION_ERROR;
  for (const PartialResource& resource : resources->List.front().Partial) {
    if (resource.Type == ResourceTypeInterrupt) {
      extension->interruptLevel = static_cast<UCHAR>(resource.Interrupt.Level);
      extension->interruptVector = resource.Interrupt.Vector;
      extension->interruptAffinity = resource.Interrupt.Affinity;
    } else if (resource.Type == ResourceTypeMemory && extension->registerWindow == nullptr) {
      auto* window =
          static_cast<UCHAR*>(MapIoSpace(resource.Memory.Start, resource.Memory.Length, CachingType::NonCached));
      if (window == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
      extension->registerWindow = window;
      extension->registerWindowLength = resource.Memory.Length;
      extension->chipContext =
          PoolNew<ChipContext>(kPoolTag, window, extension, extension->chipIsSaa7134 != 0);
      if (extension->chipContext == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    }
  }
  return STATUS_SUCCESS;
}

NTSTATUS ConnectCardInterrupt(CaptureDeviceExtension* extension) {
  InterruptConnection connection;
  connection.Routine = &InterruptService;
  connection.Context = extension;
  connection.Lock = nullptr;
  connection.Vector = extension->interruptVector;
  connection.Irql = extension->interruptLevel;
  connection.SynchronizeIrql = extension->interruptLevel;
  connection.Mode = InterruptMode::LevelSensitive;
  connection.Shared = true;
  connection.Affinity = extension->interruptAffinity;
  connection.FloatingSave = false;
  return ConnectInterrupt(&extension->interrupt, connection);
}
}  // namespace

NTSTATUS DispatchPnp(DeviceObject* device, Request* request) {
  CaptureDeviceExtension* extension = ExtensionOf(device);
  if (!NtSuccess(AcquireRemoveLock(&extension->removeLock))) return CompleteWith(request, STATUS_DELETE_PENDING);
  NTSTATUS status;
  switch (CurrentStackLocation(request)->MinorFunction) {
    case MN_START_DEVICE:
      status = StartDevice(device, request);
      break;
    case MN_REMOVE_DEVICE:
      return RemoveDevice(device, request);  // releases the remove lock itself
    case MN_STOP_DEVICE:
      status = StopDevice(device, request);
      break;
    default:
      status = PassDown(extension, request);
      break;
  }
  ReleaseRemoveLock(&extension->removeLock);
  return status;
}

NTSTATUS StartDevice(DeviceObject* device, Request* request) {
  CaptureDeviceExtension* extension = ExtensionOf(device);

  // The bus driver starts the card first.
  Event started;
  InitializeEvent(&started, EventType::Notification, false);
  CopyCurrentStackLocationToNext(request);
  SetCompletionRoutine(request, &WaitCompletion, &started, true, true, true);
  NTSTATUS status = CallDriver(extension->lowerDevice, request);
  if (status == STATUS_PENDING) WaitForEvent(&started);
  status = request->IoStatus.Status;
  if (!NtSuccess(status)) return CompleteWith(request, status);

  // A start after a stop builds everything afresh; what the last start left goes first.
  DisconnectCardInterrupt(extension);
  ReleaseChip(extension);
  extension->interruptLevel = 0;

  status = TakeResources(extension, CurrentStackLocation(request)->Parameters.StartDevice.AllocatedResourcesTranslated);
  if (NtSuccess(status) && extension->interruptLevel == 0) status = STATUS_BIOS_FAILED_TO_CONNECT_INTERRUPT;
  // Without a register window there is no chip context for the interrupt routine to use.
  if (NtSuccess(status) && extension->chipContext == nullptr) status = STATUS_DEVICE_CONFIGURATION_ERROR;
  if (NtSuccess(status)) status = ConnectCardInterrupt(extension);
  if (NtSuccess(status)) status = SetDeviceInterfaceState(&extension->interfaceName, true);
  if (!NtSuccess(status)) {
    // Nothing that opens the card may find it half started.
    DisconnectCardInterrupt(extension);
    SetDeviceInterfaceState(&extension->interfaceName, false);
    ReleaseChip(extension);
  }
  request->IoStatus.Information = 0;
  return CompleteWith(request, status);
}

NTSTATUS StopDevice(DeviceObject* device, Request* request) {
  CaptureDeviceExtension* extension = ExtensionOf(device);
  DisconnectCardInterrupt(extension);
  return PassDown(extension, request);
}

NTSTATUS RemoveDevice(DeviceObject* device, Request* request) {
  CaptureDeviceExtension* extension = ExtensionOf(device);
  // No request is inside the driver any more once this returns, and none can enter.
  ReleaseRemoveLockAndWait(&extension->removeLock);

  DisconnectCardInterrupt(extension);
  // With the interrupt gone nothing queues a DPC; the queued ones run before their memory goes.
  FlushQueuedDpcs();

  NTSTATUS status = PassDown(extension, request);

  DetachDevice(extension->lowerDevice);
  extension->lowerDevice = nullptr;
  SetDeviceInterfaceState(&extension->interfaceName, false);
  FreeUnicodeString(&extension->interfaceName);

  FreePageTables(extension);
  ReleaseChip(extension);  // destroying the chip context stops capture
  FreeRequestRings(extension);
  extension->~CaptureDeviceExtension();
  DeleteDevice(device);
  return status;
}

}  // namespace grabcore
