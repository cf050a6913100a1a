#include "driver/grabcore/capture_device_extension.h"
#include "driver/grabcore/grabcore.h"

namespace grabcore {

using namespace kernel;

// The card has no power handling of its own; the bus driver below does it all.
NTSTATUS DispatchPower(DeviceObject* device, Request* request) {
  CaptureDeviceExtension* extension = ExtensionOf(device);
  StartNextPowerRequest(request);
  if (!NtSuccess(AcquireRemoveLock(&extension->removeLock))) {
    request->IoStatus.Status = STATUS_DELETE_PENDING;
    CompleteRequest(request, 0);
    return STATUS_DELETE_PENDING;
  }
  SkipCurrentStackLocation(request);
  NTSTATUS status = CallPowerDriver(extension->lowerDevice, request);
  ReleaseRemoveLock(&extension->removeLock);
  return status;
}

}  // namespace grabcore
