#include "driver/grabcore/Grabcore.h"

namespace grabcore {

using namespace kernel;

// Reads, writes and device-control commands are refused, clean-up has nothing to cancel and
// the interrupt routine claims nothing until the capture path is in place.

namespace {
NTSTATUS Refuse(Request* request) {
  request->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
  request->IoStatus.Information = 0;
  CompleteRequest(request, 0);
  return STATUS_INVALID_DEVICE_REQUEST;
}
}  // namespace

NTSTATUS DispatchRead(DeviceObject*, Request* request) { return Refuse(request); }
NTSTATUS DispatchWrite(DeviceObject*, Request* request) { return Refuse(request); }
NTSTATUS DispatchDeviceControl(DeviceObject*, Request* request) { return Refuse(request); }

NTSTATUS DispatchCleanup(DeviceObject*, Request* request) {
  request->IoStatus.Status = STATUS_SUCCESS;
  request->IoStatus.Information = 0;
  CompleteRequest(request, 0);
  return STATUS_SUCCESS;
}

bool InterruptService(InterruptObject*, void*) { return false; }
void VideoDpc(Dpc*, void*, void*, void*) {}
void AudioDpc(Dpc*, void*, void*, void*) {}

}  // namespace grabcore
