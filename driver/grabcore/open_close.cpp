#include "driver/grabcore/capture_device_extension.h"
#include "driver/grabcore/grabcore.h"

namespace grabcore {

using namespace kernel;

namespace {
NTSTATUS Finish(Request* request, NTSTATUS status) {
  request->IoStatus.Status = status;
  request->IoStatus.Information = 0;
  CompleteRequest(request, 0);
  return status;
}
}  // namespace

// One handle at a time: the recording engine owns the card while it has it open.
NTSTATUS DispatchCreate(DeviceObject* device, Request* request) {
  CaptureDeviceExtension* extension = ExtensionOf(device);
  if (!NtSuccess(AcquireRemoveLock(&extension->removeLock))) return Finish(request, STATUS_DELETE_PENDING);
  // Two opens racing on two threads: the exchange lets exactly one of them through.
  ULONG closed = 0;
  NTSTATUS status = STATUS_ACCESS_DENIED;
  if (extension->openFlag.compare_exchange_strong(closed, 1)) {
    // The first read of each stream after an open becomes its standby buffer.
    KIRQL previous = AcquireSpinLock(&extension->lock);
    extension->videoPageTableIndex = kStandbyPageTable;
    extension->audioPageTableIndex = kStandbyPageTable;
    ReleaseSpinLock(&extension->lock, previous);
    status = STATUS_SUCCESS;
  }
  ReleaseRemoveLock(&extension->removeLock);
  return Finish(request, status);
}

// Outstanding requests were already finished by the clean-up request that precedes the close.
NTSTATUS DispatchClose(DeviceObject* device, Request* request) {
  CaptureDeviceExtension* extension = ExtensionOf(device);
  if (!NtSuccess(AcquireRemoveLock(&extension->removeLock))) return Finish(request, STATUS_DELETE_PENDING);
  extension->openFlag.store(0);
  ReleaseRemoveLock(&extension->removeLock);
  return Finish(request, STATUS_SUCCESS);
}

}  // namespace grabcore
