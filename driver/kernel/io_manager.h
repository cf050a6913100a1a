#pragma once
// The user side of the I/O manager and the Plug and Play manager: loading a driver, building
// and sending requests to the top of a device stack, opening and closing a handle. Tests and
// the simulation program drive a driver only through these.
#include <vector>

#include "driver/kernel/io.h"

namespace kernel {

// Creates a driver object and runs its entry routine; null (and the object gone) when the entry
// fails. The kernel owns the object until UnloadDriver.
DriverObject* LoadDriver(DriverEntryRoutine entry, NTSTATUS* status = nullptr);
// Runs the unload routine and frees the driver object.
void UnloadDriver(DriverObject* driver);

// A request issued from outside any driver. It is tracked until it finishes; dropping the handle
// of a request that never finished records a fault.
class IssuedRequest {
 public:
  // Builds a request sized for the stack that target belongs to (sent to its top device).
  IssuedRequest(DeviceObject* target, UCHAR major, UCHAR minor = 0);
  ~IssuedRequest();
  IssuedRequest(const IssuedRequest&) = delete;
  IssuedRequest& operator=(const IssuedRequest&) = delete;

  // The location the top driver will see.
  StackLocation& Stack();
  // Makes this a buffered device-control request: a system buffer as large as the larger of the
  // two lengths, the input copied in, the lengths and the code in the stack location.
  void UseSystemBuffer(ULONG controlCode, const void* input, ULONG inputLength, ULONG outputLength);
  // What the caller gets back of a finished buffered request: the first Information bytes of the
  // system buffer, never more than its output length.
  std::vector<UCHAR> Output() const;
  Request* Get() { return request_; }
  NTSTATUS Send();
  // Sends and, when the driver pends, waits (running deferred work) for completion; returns the
  // final status.
  NTSTATUS SendAndWait();
  bool Finished() const;
  IoStatusBlock Status() const;

 private:
  DeviceObject* top_;
  Request* request_;
};

// Plug and Play requests the manager sends to a device stack, answered synchronously.
NTSTATUS CallAddDevice(DriverObject* driver, DeviceObject* physicalDevice);
NTSTATUS SendPnp(DeviceObject* physicalDevice, UCHAR minor, ResourceList* raw = nullptr,
                 ResourceList* translated = nullptr);
NTSTATUS SendPower(DeviceObject* physicalDevice, UCHAR minor);

// A handle on a device stack: create on open, clean-up then close on close.
class DeviceHandle {
 public:
  explicit DeviceHandle(DeviceObject* physicalDevice);
  ~DeviceHandle();
  DeviceHandle(const DeviceHandle&) = delete;
  DeviceHandle& operator=(const DeviceHandle&) = delete;

  NTSTATUS OpenStatus() const { return openStatus_; }
  bool IsOpen() const { return open_; }
  FileObject* File() { return &file_; }
  DeviceObject* Target() const { return top_; }
  // Clean-up then close; returns the close status.
  NTSTATUS Close();

 private:
  DeviceObject* top_;
  FileObject file_{};
  NTSTATUS openStatus_ = 0;
  bool open_ = false;
};

}  // namespace kernel
