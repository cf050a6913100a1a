/*
 * Acts as the I/O and Plug and Play manager toward a driver. It loads and unloads driver objects,
 * and it builds, sends and waits for the requests the kernel issues itself. IssuedRequest
 * registers a request sized to the top device of the target stack and marks it issued, so
 * CompleteRequest hands its buffer back. After dispatch it checks that the driver either completed
 * the request with the status it returned or pended it properly. SendAndWait runs deferred work
 * and DPCs until the request finishes or the wait limit passes. DeviceHandle opens a device with a
 * create request and closes it with cleanup then close, and all three share one file object.
 */
#include "driver/kernel/io_manager.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "driver/kernel/kernel_state.h"
#include "driver/kernel/status.h"

namespace kernel {
namespace {
// A pending request that has not finished within this time is given up on, and STATUS_PENDING is
// returned.
constexpr auto kHopelessWait = std::chrono::seconds(10);

bool IsFinished(const Request* request) {
  RequestRecord* record = State().FindRequest(request);
  return record != nullptr && record->state == RequestState::Finished;
}
}  // namespace

DriverObject* LoadDriver(DriverEntryRoutine entry, NTSTATUS* status) {
  KernelState& state = State();
  DriverObject* driver;
  {
    std::lock_guard lock(state.mutex);
    state.drivers.push_back(std::make_unique<DriverObject>());
    driver = state.drivers.back().get();
  }
  static char16_t path[] = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\Grabcore";
  // sizeof path includes the trailing zero, so Length leaves it out and MaximumLength keeps it.
  UnicodeString registryPath{static_cast<USHORT>(sizeof path - sizeof(char16_t)), static_cast<USHORT>(sizeof path), path};
  NTSTATUS result = entry(driver, &registryPath);
  if (status != nullptr) *status = result;
  // When the entry routine fails, its driver object is destroyed and null is returned; status
  // still carries the code.
  if (!NtSuccess(result)) {
    std::lock_guard lock(state.mutex);
    std::erase_if(state.drivers, [driver](const auto& owned) { return owned.get() == driver; });
    return nullptr;
  }
  return driver;
}

void UnloadDriver(DriverObject* driver) {
  if (driver->DriverUnload != nullptr) driver->DriverUnload(driver);
  KernelState& state = State();
  std::lock_guard lock(state.mutex);
  std::erase_if(state.drivers, [driver](const auto& owned) { return owned.get() == driver; });
}

IssuedRequest::IssuedRequest(DeviceObject* target, UCHAR major, UCHAR minor) : top_(GetAttachedDevice(target)) {
  KernelState& state = State();
  auto record = std::make_unique<RequestRecord>();
  record->issued = true;
  record->request.StackCount = top_->StackSize;
  // The stack is sized by the top device's StackSize, and CurrentLocation starts one past it, so
  // the first CallDriver lands on the top location.
  record->request.CurrentLocation = static_cast<CHAR>(top_->StackSize + 1);
  // The status stays STATUS_NOT_SUPPORTED until a driver sets another one.
  record->request.IoStatus.Status = STATUS_NOT_SUPPORTED;
  request_ = &record->request;
  {
    std::lock_guard lock(state.mutex);
    state.requestIndex[request_] = record.get();
    state.requests.push_back(std::move(record));
  }
  // Stack() is the top location, the one the first dispatch routine sees.
  StackLocation& location = Stack();
  location.MajorFunction = major;
  location.MinorFunction = minor;
}

IssuedRequest::~IssuedRequest() {
  // The record outlives this object and is only flagged, so a later completion still finds it.
  if (RequestRecord* record = State().FindRequest(request_)) record->handleDropped = true;
}

StackLocation& IssuedRequest::Stack() { return request_->Stack[request_->StackCount - 1]; }

void IssuedRequest::UseSystemBuffer(ULONG controlCode, const void* input, ULONG inputLength, ULONG outputLength) {
  RequestRecord* record = State().FindRequest(request_);
  record->buffered = true;
  record->outputLength = outputLength;
  // One buffer serves both input and output. It is sized to the larger length and is at least one
  // byte: 4 bytes in and 16 out gives 16 zeroed bytes, with the input in the first 4.
  record->systemBuffer.assign(std::max<std::size_t>({inputLength, outputLength, 1}), 0);
  if (inputLength > 0) std::memcpy(record->systemBuffer.data(), input, inputLength);
  request_->SystemBuffer = record->systemBuffer.data();
  Stack().Parameters.DeviceIoControl.IoControlCode = controlCode;
  Stack().Parameters.DeviceIoControl.InputBufferLength = inputLength;
  Stack().Parameters.DeviceIoControl.OutputBufferLength = outputLength;
}

std::vector<UCHAR> IssuedRequest::Output() const {
  RequestRecord* record = State().FindRequest(request_);
  // The output is empty for requests that are not buffered and until the request finishes.
  if (record == nullptr || !record->buffered || record->state != RequestState::Finished) return {};
  // Only the bytes the driver reported are returned, capped at the output length.
  std::size_t bytes = std::min<std::size_t>(request_->IoStatus.Information, record->outputLength);
  return {record->systemBuffer.begin(), record->systemBuffer.begin() + static_cast<std::ptrdiff_t>(bytes)};
}

NTSTATUS IssuedRequest::Send() {
  if (request_->MdlAddress != nullptr) {
    // The buffer is the device's to fill again.
    KernelState& state = State();
    std::lock_guard lock(state.mutex);
    // Resending takes the frames out of the handed-back set, so the device may write into them
    // again.
    for (ULONG64 frame : request_->MdlAddress->Frames) state.handedBack.erase(frame);
  }
  NTSTATUS returned = CallDriver(top_, request_);
  bool finished = IsFinished(request_);
  // Pending is accepted only with a pending mark. A request that is not pending must already be
  // finished, with the same status it returned.
  if (returned == STATUS_PENDING) {
    // Marking may still happen in a completion routine; it is checked when the request finishes.
    if (!finished)
      State().FindRequest(request_)->sentPending = true;
    else if (!request_->PendingReturned)
      RecordFault("STATUS_PENDING returned for a request not marked pending");
  } else if (!finished) {
    RecordFault("dispatch returned without completing the request or pending it");
  } else if (returned != request_->IoStatus.Status) {
    RecordFault("dispatch returned a status other than the one it completed with");
  }
  return returned;
}

NTSTATUS IssuedRequest::SendAndWait() {
  NTSTATUS returned = Send();
  if (returned != STATUS_PENDING) return returned;
  auto deadline = std::chrono::steady_clock::now() + kHopelessWait;
  Kernel& kernel = Kernel::Current();
  while (!IsFinished(request_)) {
    // Any progress loops again at once; only an idle pass checks the deadline and sleeps 1 ms.
    if (kernel.RunDeferred() + kernel.RunDpcs() > 0) continue;
    if (std::chrono::steady_clock::now() >= deadline) return STATUS_PENDING;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return request_->IoStatus.Status;
}

bool IssuedRequest::Finished() const { return IsFinished(request_); }

IoStatusBlock IssuedRequest::Status() const { return request_->IoStatus; }

NTSTATUS CallAddDevice(DriverObject* driver, DeviceObject* physicalDevice) {
  // The driver must have set AddDevice before this is called.
  return driver->AddDevice(driver, physicalDevice);
}

NTSTATUS SendPnp(DeviceObject* physicalDevice, UCHAR minor, ResourceList* raw, ResourceList* translated) {
  IssuedRequest request(physicalDevice, MJ_PNP, minor);
  // The resource pointers are written for every minor code and are null when none were given.
  request.Stack().Parameters.StartDevice.AllocatedResources = raw;
  request.Stack().Parameters.StartDevice.AllocatedResourcesTranslated = translated;
  return request.SendAndWait();
}

NTSTATUS SendPower(DeviceObject* physicalDevice, UCHAR minor) {
  IssuedRequest request(physicalDevice, MJ_POWER, minor);
  return request.SendAndWait();
}

DeviceHandle::DeviceHandle(DeviceObject* physicalDevice) : top_(GetAttachedDevice(physicalDevice)) {
  file_.Device = top_;
  // All requests of this handle go to the top device captured here.
  IssuedRequest create(top_, MJ_CREATE);
  create.Stack().File = &file_;
  openStatus_ = create.SendAndWait();
  open_ = NtSuccess(openStatus_);
}

DeviceHandle::~DeviceHandle() {
  if (open_) Close();
}

NTSTATUS DeviceHandle::Close() {
  if (!open_) return STATUS_INVALID_PARAMETER;
  // open_ is cleared first, so a second Close or the destructor does not send cleanup and close
  // again.
  open_ = false;
  {
    // Cleanup is sent and waited on before close, and its status is dropped.
    IssuedRequest cleanup(top_, MJ_CLEANUP);
    cleanup.Stack().File = &file_;
    cleanup.SendAndWait();
  }
  IssuedRequest close(top_, MJ_CLOSE);
  close.Stack().File = &file_;
  return close.SendAndWait();
}

}  // namespace kernel
