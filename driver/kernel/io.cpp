/*
 * Implements device objects and their stacks, memory descriptor list mappings, and the life of an
 * I/O request in the simulated kernel. Breaches of driver rules are recorded as faults and
 * execution goes on. A request keeps a 1-based CurrentLocation that CallDriver lowers on the way
 * down and CompleteRequest raises on the way back up, running completion routines as it goes. Each
 * request's RequestRecord in the shared state moves through Idle, InFlight, Finished and Freed,
 * which lets the code catch double completion, completion after free and resending. At completion
 * the buffers of kernel-issued requests are handed back, and each registered bus master is asked
 * whether it still targets them.
 */
#include "driver/kernel/io.h"

#include <cstring>

#include "driver/kernel/hardware.h"

#include "driver/kernel/kernel_state.h"
#include "driver/kernel/sync.h"

namespace kernel {

// ---- devices and stacks ----

NTSTATUS CreateDevice(DriverObject* driver, ULONG extensionSize, ULONG deviceType, ULONG characteristics,
                      bool exclusive, DeviceObject** device) {
  KernelState& state = State();
  DeviceRecord record;
  record.device = std::make_unique<DeviceObject>();
  // The extension size is rounded up to whole max_align_t slots. With a 16-byte slot, 20 bytes
  // gives (20+15)/16 = 2 slots. Zero bytes gives no extension and a null DeviceExtension.
  std::size_t slots = (extensionSize + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
  if (slots > 0) {
    record.extension = std::make_unique<std::max_align_t[]>(slots);  // value-initialised: zero
    record.extensionBytes = extensionSize;
  }
  DeviceObject* created = record.device.get();
  created->Driver = driver;
  created->DeviceExtension = record.extension.get();
  created->DeviceType = deviceType;
  created->Characteristics = characteristics;
  created->Exclusive = exclusive;
  created->Flags = DO_DEVICE_INITIALIZING;
  created->StackSize = 1;
  // The new device goes at the head of the driver's chain, so FirstDevice is the device created
  // last.
  created->NextDevice = driver->FirstDevice;
  driver->FirstDevice = created;
  std::lock_guard lock(state.mutex);
  // The record owns the object and its extension and is keyed by the object's address for
  // DeleteDevice.
  state.devices.emplace(created, std::move(record));
  *device = created;
  return STATUS_SUCCESS;
}

void DeleteDevice(DeviceObject* device) {
  KernelState& state = State();
  std::unique_lock lock(state.mutex);
  auto found = state.devices.find(device);
  // A pointer that is not present, including one deleted before, is only recorded as a fault.
  if (found == state.devices.end()) {
    state.faults.push_back("deleting a device object that does not exist (deleted twice?)");
    return;
  }
  // Attachments that are still in place are reported, but the device is deleted anyway.
  if (device->AttachedTo != nullptr) state.faults.push_back("device deleted while still attached to a stack");
  if (device->AttachedDevice != nullptr) state.faults.push_back("device deleted while another is attached above it");
  DriverObject* driver = device->Driver;
  // The loop walks through pointers to links, so the head and inner nodes are unlinked the same
  // way.
  for (DeviceObject** link = &driver->FirstDevice; *link != nullptr; link = &(*link)->NextDevice) {
    if (*link == device) {
      *link = device->NextDevice;
      break;
    }
  }
  // Moving the record out before erasing it keeps the object and extension alive until return,
  // after the lock is released.
  DeviceRecord record = std::move(found->second);
  state.devices.erase(found);
  lock.unlock();
  // The state drops any DPCs that lie inside the extension's bytes before those bytes are freed
  // when the record goes out of scope.
  if (record.extension) state.DropDpcsInside(record.extension.get(), record.extensionBytes, "device extension");
}

DeviceObject* GetAttachedDevice(DeviceObject* device) {
  while (device->AttachedDevice != nullptr) device = device->AttachedDevice;
  return device;
}

DeviceObject* AttachDeviceToDeviceStack(DeviceObject* source, DeviceObject* target) {
  KernelState& state = State();
  std::lock_guard lock(state.mutex);
  // A one-shot injected failure returns null without touching either device.
  if (state.failNextAttach) {
    state.failNextAttach = false;
    return nullptr;
  }
  DeviceObject* top = GetAttachedDevice(target);
  top->AttachedDevice = source;
  source->AttachedTo = top;
  // The source needs one more stack location than the device it lands on: landing on StackSize 2
  // gives it 3.
  source->StackSize = static_cast<CHAR>(top->StackSize + 1);
  return top;
}

void DetachDevice(DeviceObject* lower) {
  DeviceObject* upper = lower->AttachedDevice;
  // Only the links between lower and the device directly above it are cut; with nothing above, a
  // fault is recorded.
  if (upper == nullptr) {
    RecordFault("detaching from a device nothing is attached to");
    return;
  }
  upper->AttachedTo = nullptr;
  lower->AttachedDevice = nullptr;
}

// ---- memory descriptor lists ----

ULONG MdlByteCount(const Mdl* mdl) { return mdl->ByteCount; }
ULONG MdlByteOffset(const Mdl* mdl) { return mdl->ByteOffset; }

void* GetSystemAddressForMdl(Mdl* mdl) {
  // Lists that are already mapped, or that come from nonpaged pool, return their stored address
  // without a new mapping.
  if (mdl->MdlFlags & (MDL_MAPPED_TO_SYSTEM_VA | MDL_SOURCE_IS_NONPAGED_POOL)) return mdl->MappedSystemVa;
  KernelState& state = State();
  std::lock_guard lock(state.mutex);
  // The system address is the list's page-aligned start plus the offset into the first page.
  mdl->MappedSystemVa = mdl->StartVa + mdl->ByteOffset;
  mdl->MdlFlags |= MDL_MAPPED_TO_SYSTEM_VA;
  // The mapping is tracked so that ReleaseMdlMapping clears only mappings made here.
  state.mdlMappings.insert(mdl);
  return mdl->MappedSystemVa;
}

namespace {
void ReleaseMdlMapping(Mdl* mdl) {
  // Only mappings recorded in mdlMappings are cleared; a list marked mapped by its creator keeps
  // its address.
  if (mdl == nullptr || !(mdl->MdlFlags & MDL_MAPPED_TO_SYSTEM_VA)) return;
  KernelState& state = State();
  std::lock_guard lock(state.mutex);
  if (state.mdlMappings.erase(mdl) != 0) {
    mdl->MdlFlags &= ~MDL_MAPPED_TO_SYSTEM_VA;
    mdl->MappedSystemVa = nullptr;
  }
}
}  // namespace

// ---- requests ----

Request* AllocateRequest(CHAR stackSize, bool /*chargeQuota*/) {
  KernelState& state = State();
  std::lock_guard lock(state.mutex);
  if (state.failNextRequestAllocation) {
    state.failNextRequestAllocation = false;
    return nullptr;
  }
  // The stack size must lie between 1 and kMaxStackSize, which is the length of the fixed Stack
  // array.
  if (stackSize < 1 || stackSize > kMaxStackSize) {
    state.faults.push_back("request with an impossible stack size");
    return nullptr;
  }
  auto record = std::make_unique<RequestRecord>();
  record->request.StackCount = stackSize;
  // CurrentLocation starts one past the top, meaning no driver owns a location; the first
  // CallDriver moves it to StackCount.
  record->request.CurrentLocation = static_cast<CHAR>(stackSize + 1);
  Request* request = &record->request;
  // The index maps the request's address to its record so later calls can check its state;
  // FreeRequest only marks the record.
  state.requestIndex[request] = record.get();
  state.requests.push_back(std::move(record));
  return request;
}

void FreeRequest(Request* request) {
  KernelState& state = State();
  RequestRecord* record = state.FindRequest(request);
  std::lock_guard lock(state.mutex);
  if (record == nullptr || record->state == RequestState::Freed) {
    state.faults.push_back("freeing a request that is not allocated (freed twice?)");
    return;
  }
  // Freeing a request while it is in flight is reported, but the request is still marked freed.
  if (record->state == RequestState::InFlight)
    state.faults.push_back("freeing a request a lower driver still owns");
  // The record stays as a tombstone, so a late completion is caught instead of touching freed memory.
  record->state = RequestState::Freed;
}

StackLocation* CurrentStackLocation(Request* request) {
  // Because CurrentLocation is 1-based, location n is Stack[n-1]. When it is out of range, a fault
  // is recorded and Stack[0] is returned, so the result is never null.
  int index = request->CurrentLocation - 1;
  if (index < 0 || index >= request->StackCount) {
    RecordFault("no current stack location");
    return &request->Stack[0];
  }
  return &request->Stack[index];
}

StackLocation* NextStackLocation(Request* request) {
  // The next location is the one below the current one, at index CurrentLocation-2. At
  // CurrentLocation 1 there is none.
  int index = request->CurrentLocation - 2;
  if (index < 0 || index >= request->StackCount) {
    RecordFault("no next stack location (stack too small)");
    return &request->Stack[0];
  }
  return &request->Stack[index];
}

// Raising CurrentLocation means the decrement in the next CallDriver gives the lower driver this
// same location.
void SkipCurrentStackLocation(Request* request) { ++request->CurrentLocation; }

void CopyCurrentStackLocationToNext(Request* request) {
  StackLocation* current = CurrentStackLocation(request);
  StackLocation* next = NextStackLocation(request);
  *next = *current;
  // Without this, the copied location would keep the completion routine that the layer above set
  // for this layer.
  next->Completion = nullptr;
  next->Context = nullptr;
  next->Control = 0;
}

void SetCompletionRoutine(Request* request, CompletionRoutine routine, void* context, bool onSuccess, bool onError,
                          bool onCancel) {
  // The routine goes into the lower location. CompleteRequest reads it while unwinding past that
  // layer and passes it the setting layer's device.
  StackLocation* next = NextStackLocation(request);
  next->Completion = routine;
  next->Context = context;
  next->Control = 0;
  if (onSuccess) next->Control |= SL_INVOKE_ON_SUCCESS;
  if (onError) next->Control |= SL_INVOKE_ON_ERROR;
  if (onCancel) next->Control |= SL_INVOKE_ON_CANCEL;
}

// The flag is kept on the current location. CompleteRequest copies it into PendingReturned while
// unwinding, and upward when no routine runs.
void MarkPending(Request* request) { CurrentStackLocation(request)->Control |= SL_PENDING_RETURNED; }

NTSTATUS CallDriver(DeviceObject* device, Request* request) {
  KernelState& state = State();
  RequestRecord* record = state.FindRequest(request);
  // A finished request cannot be sent again. An Idle one, reclaimed through
  // STATUS_MORE_PROCESSING_REQUIRED, can be.
  if (record == nullptr || record->state == RequestState::Freed || record->state == RequestState::Finished) {
    RecordFault("sending a request that is freed or already completed");
    return STATUS_INVALID_PARAMETER;
  }
  // At CurrentLocation 1 the bottom location is already owned, so there is no lower location to
  // move to.
  if (request->CurrentLocation <= 1) {
    RecordFault("request sent below the bottom of its stack");
    return STATUS_INVALID_PARAMETER;
  }
  record->state = RequestState::InFlight;
  --request->CurrentLocation;
  StackLocation* location = CurrentStackLocation(request);
  location->Device = device;
  // The dispatch slot is chosen by the major function the sender wrote into the location that is
  // now current.
  DispatchRoutine dispatch = device->Driver->MajorFunction[location->MajorFunction];
  // When the driver has no handler, the request is completed at once with
  // STATUS_INVALID_DEVICE_REQUEST, and the routines above still run.
  if (dispatch == nullptr) {
    request->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
    request->IoStatus.Information = 0;
    CompleteRequest(request, 0);
    return STATUS_INVALID_DEVICE_REQUEST;
  }
  return dispatch(device, request);
}

NTSTATUS CallPowerDriver(DeviceObject* device, Request* request) { return CallDriver(device, request); }

void StartNextPowerRequest(Request*) {}

void CompleteRequest(Request* request, CHAR /*priorityBoost*/) {
  KernelState& state = State();
  RequestRecord* record = state.FindRequest(request);
  if (record == nullptr) {
    RecordFault("completing something that is not a request");
    return;
  }
  if (record->state == RequestState::Finished) {
    RecordFault("request completed twice");
    return;
  }
  if (record->state == RequestState::Freed) {
    RecordFault("request completed after it was freed");
    return;
  }
  // These breaches are recorded, but completion still goes ahead.
  if (CurrentIrql() > DISPATCH_LEVEL) RecordFault("request completed at interrupt level");
  if (request->IoStatus.Status == STATUS_PENDING) RecordFault("request completed with STATUS_PENDING");
  if (request->Cancellation != nullptr) RecordFault("request completed with its cancel routine still set");
  // The loop unwinds one location per pass up to the top, and each pass moves CurrentLocation past
  // the location it has just read.
  while (request->CurrentLocation <= request->StackCount) {
    StackLocation& location = request->Stack[request->CurrentLocation - 1];
    request->PendingReturned = (location.Control & SL_PENDING_RETURNED) != 0;
    CompletionRoutine routine = location.Completion;
    void* context = location.Context;
    UCHAR control = location.Control;
    // The routine is cleared before it runs, so it is called at most once even if the request is
    // completed again.
    location.Completion = nullptr;
    location.Context = nullptr;
    ++request->CurrentLocation;
    NTSTATUS status = request->IoStatus.Status;
    // The status decides; a cancelled request also reaches a routine that asked for cancels.
    bool invoke = routine != nullptr && ((NtSuccess(status) && (control & SL_INVOKE_ON_SUCCESS)) ||
                                         (!NtSuccess(status) && (control & SL_INVOKE_ON_ERROR)) ||
                                         (request->Cancel && (control & SL_INVOKE_ON_CANCEL)));
    // After the increment, the current location belongs to the layer that set the routine. That
    // layer's device is passed to the routine, or null above the top.
    bool hasUpper = request->CurrentLocation <= request->StackCount;
    if (invoke) {
      DeviceObject* upper = hasUpper ? request->Stack[request->CurrentLocation - 1].Device : nullptr;
      // Returning here leaves CurrentLocation at the routine's layer, so that driver can send the
      // request on again or complete it.
      if (routine(upper, request, context) == STATUS_MORE_PROCESSING_REQUIRED) {
        record->state = RequestState::Idle;  // its sender owns it again
        return;
      }
    } else if (request->PendingReturned && hasUpper) {
      request->Stack[request->CurrentLocation - 1].Control |= SL_PENDING_RETURNED;
    }
  }
  if (record->buffered && request->IoStatus.Information > record->outputLength)
    RecordFault("device control reports more bytes than its output buffer holds");
  if (record->issued && request->MdlAddress != nullptr) {
    // The buffer belongs to its sender again; the device must not write into it any more, nor
    // be left aimed at it.
    std::vector<BusMaster*> masters;
    {
      std::lock_guard lock(state.mutex);
      // The frames are recorded as handed back, and the bus master list is copied under the lock
      // but queried outside it.
      for (ULONG64 frame : request->MdlAddress->Frames) state.handedBack.insert(frame);
      masters = state.busMasters;
    }
    for (BusMaster* master : masters)
      if (master->AimedAt(request->MdlAddress->Frames))
        RecordFault("request completed while a device is still aimed at its buffer");
  }
  if (record->issued) {
    std::lock_guard lock(state.mutex);
    state.finishedOrder.push_back(request);
  }
  // Send sets sentPending when dispatch returned STATUS_PENDING before completion. Finishing
  // without PendingReturned then breaks the pending rule.
  bool sentPending = record->sentPending.load();
  // Only mappings carried by kernel-issued requests are released here.
  if (record->issued) ReleaseMdlMapping(request->MdlAddress);
  record->state = RequestState::Finished;
  if (sentPending && !request->PendingReturned)
    RecordFault("STATUS_PENDING returned for a request not marked pending");
}

CancelRoutine SetCancelRoutine(Request* request, CancelRoutine routine) {
  // The exchange happens under the same mutex that CancelRequest uses to take the routine, so only
  // one of them gets a given routine.
  std::lock_guard lock(State().mutex);
  CancelRoutine previous = request->Cancellation;
  request->Cancellation = routine;
  return previous;
}

bool CancelRequest(Request* request) {
  KIRQL previous = AcquireCancelSpinLock();
  CancelRoutine routine;
  {
    std::lock_guard lock(State().mutex);
    // Cancel is set even when there is no routine, so completion routines that asked for cancels
    // still run later.
    request->Cancel = true;
    routine = request->Cancellation;
    request->Cancellation = nullptr;
  }
  if (routine == nullptr) {
    ReleaseCancelSpinLock(previous);
    return false;
  }
  int index = request->CurrentLocation - 1;
  // The device comes from the location the request currently occupies, or is null when no driver
  // owns one.
  DeviceObject* device = index >= 0 && index < request->StackCount ? request->Stack[index].Device : nullptr;
  // The routine runs at dispatch level holding the cancel lock and releases it with this level.
  request->CancelIrql = previous;
  routine(device, request);
  // A routine that kept the lock or changed the level is reported, and the lock and level are
  // restored afterwards.
  if (HoldingCancelSpinLock()) {
    RecordFault("cancel routine returned still holding the cancel lock");
    ReleaseCancelSpinLock(previous);
  }
  if (CurrentIrql() != previous) {
    RecordFault("cancel routine returned at another level than it was given");
    LowerIrql(previous);
  }
  return true;
}

}  // namespace kernel
