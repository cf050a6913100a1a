/*
 * Sends a configuration read or write down the device stack as a PnP request and waits for it to
 * finish. WaitCompletion is the completion routine here and also in the start path in pnp.cpp.
 */
#include <cstring>

#include "driver/grabcore/grabcore.h"
#include "driver/grabcore/pci_config.h"
#include "driver/kernel/sync.h"

namespace grabcore {

using namespace kernel;

// Signals the waiter and returns STATUS_MORE_PROCESSING_REQUIRED, so the request stays with its
// sender, which still reads its status and frees it.
NTSTATUS WaitCompletion(DeviceObject*, Request*, void* event) {
  SetEvent(static_cast<Event*>(event), 1, false);
  return STATUS_MORE_PROCESSING_REQUIRED;
}

bool ReadPciConfigFromBus(DeviceObject* target, bool read, void* buffer, ULONG offset, ULONG length) {
  if (read) std::memset(buffer, 0, length);
  Request* request = AllocateRequest(target->StackSize, false);
  if (request == nullptr) return false;
  // A bus driver that ignores the minor code leaves this status in place, so the call then reports
  // failure.
  request->IoStatus.Status = STATUS_NOT_SUPPORTED;

  Event done;
  InitializeEvent(&done, EventType::Notification, false);
  StackLocation* location = NextStackLocation(request);
  location->MajorFunction = MJ_PNP;
  location->MinorFunction = read ? MN_READ_CONFIG : MN_WRITE_CONFIG;
  location->Parameters.ReadWriteConfig.WhichSpace = PCI_WHICHSPACE_CONFIG;
  location->Parameters.ReadWriteConfig.Buffer = buffer;
  location->Parameters.ReadWriteConfig.Offset = offset;
  location->Parameters.ReadWriteConfig.Length = length;
  SetCompletionRoutine(request, &WaitCompletion, &done, true, true, true);

  NTSTATUS status = CallDriver(target, request);
  if (status == STATUS_PENDING) {
    WaitForEvent(&done);
    // A pended request reports its outcome only in its status block, read before it is freed.
    status = request->IoStatus.Status;
  }
  FreeRequest(request);
  return NtSuccess(status);
}

}  // namespace grabcore
