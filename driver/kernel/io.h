#pragma once
// Driver objects, device objects and their stacks, I/O requests with their stack locations,
// memory descriptor lists and resource lists: the shapes through which the I/O manager and the
// Plug and Play manager talk to a driver.
#include <array>
#include <vector>

#include "driver/kernel/types.h"

namespace kernel {

struct DriverObject;
struct DeviceObject;
struct Request;
struct FileObject;

enum MajorFunction : UCHAR {
  MJ_CREATE = 0x00,
  MJ_CLOSE = 0x02,
  MJ_READ = 0x03,
  MJ_WRITE = 0x04,
  MJ_DEVICE_CONTROL = 0x0E,
  MJ_CLEANUP = 0x12,
  MJ_POWER = 0x16,
  MJ_PNP = 0x1B,
  MJ_COUNT = 0x1C,
};

enum PnpMinor : UCHAR {
  MN_START_DEVICE = 0x00,
  MN_QUERY_REMOVE_DEVICE = 0x01,
  MN_REMOVE_DEVICE = 0x02,
  MN_CANCEL_REMOVE_DEVICE = 0x03,
  MN_STOP_DEVICE = 0x04,
  MN_QUERY_STOP_DEVICE = 0x05,
  MN_CANCEL_STOP_DEVICE = 0x06,
  MN_QUERY_CAPABILITIES = 0x09,
  MN_READ_CONFIG = 0x0F,
  MN_WRITE_CONFIG = 0x10,
  MN_SURPRISE_REMOVAL = 0x17,
};

enum PowerMinor : UCHAR {
  MN_WAIT_WAKE = 0x00,
  MN_SET_POWER = 0x02,
  MN_QUERY_POWER = 0x03,
};

constexpr ULONG PCI_WHICHSPACE_CONFIG = 0;

// Device object flags.
constexpr ULONG DO_BUFFERED_IO = 0x00000004;
constexpr ULONG DO_DIRECT_IO = 0x00000010;
constexpr ULONG DO_DEVICE_INITIALIZING = 0x00000080;

constexpr ULONG FILE_DEVICE_UNKNOWN = 0x00000022;

// Device-control codes carry their transfer method in bits 0-1.
constexpr ULONG METHOD_BUFFERED = 0;
constexpr ULONG METHOD_IN_DIRECT = 1;
constexpr ULONG METHOD_OUT_DIRECT = 2;
constexpr ULONG METHOD_NEITHER = 3;
constexpr ULONG ControlCode(ULONG deviceType, ULONG function, ULONG method, ULONG access) {
  return deviceType << 16 | access << 14 | function << 2 | method;
}
constexpr ULONG FILE_DEVICE_BUS_EXTENDER = 0x0000002A;

using DispatchRoutine = NTSTATUS (*)(DeviceObject* device, Request* request);
using AddDeviceRoutine = NTSTATUS (*)(DriverObject* driver, DeviceObject* physicalDevice);
using UnloadRoutine = void (*)(DriverObject* driver);
using DriverEntryRoutine = NTSTATUS (*)(DriverObject* driver, const UnicodeString* registryPath);
using CompletionRoutine = NTSTATUS (*)(DeviceObject* device, Request* request, void* context);
using CancelRoutine = void (*)(DeviceObject* device, Request* request);

struct DriverObject {
  DeviceObject* FirstDevice = nullptr;  // devices of this driver chain by NextDevice
  AddDeviceRoutine AddDevice = nullptr;
  UnloadRoutine DriverUnload = nullptr;
  std::array<DispatchRoutine, MJ_COUNT> MajorFunction{};
};

struct DeviceObject {
  DriverObject* Driver = nullptr;
  DeviceObject* NextDevice = nullptr;
  DeviceObject* AttachedDevice = nullptr;  // the device above this one in its stack
  DeviceObject* AttachedTo = nullptr;      // the device below, when this one is attached
  void* DeviceExtension = nullptr;         // zero-filled, 16-byte aligned, owned by the layer
  ULONG Flags = 0;
  ULONG DeviceType = 0;
  ULONG Characteristics = 0;
  CHAR StackSize = 1;
  bool Exclusive = false;
};

struct FileObject {
  DeviceObject* Device = nullptr;
  void* FsContext = nullptr;
};

// Memory descriptor list of a locked buffer: where it starts in its first page, how long it is
// and the frame of each page it spans.
constexpr USHORT MDL_MAPPED_TO_SYSTEM_VA = 0x0001;
constexpr USHORT MDL_PAGES_LOCKED = 0x0002;
constexpr USHORT MDL_SOURCE_IS_NONPAGED_POOL = 0x0004;

struct Mdl {
  Mdl* Next = nullptr;
  USHORT MdlFlags = 0;
  UCHAR* StartVa = nullptr;  // page-aligned start of the first page
  ULONG ByteOffset = 0;
  ULONG ByteCount = 0;
  void* MappedSystemVa = nullptr;
  std::vector<ULONG64> Frames;  // one page frame number per page spanned
};

ULONG MdlByteCount(const Mdl* mdl);
ULONG MdlByteOffset(const Mdl* mdl);
// The buffer as the kernel sees it; maps the pages when they are not mapped yet (the mapping is
// released when the request that carries the list finishes). Null when no mapping can be made.
void* GetSystemAddressForMdl(Mdl* mdl);

// Resource lists handed to a start request.
enum ResourceType : UCHAR {
  ResourceTypeNull = 0,
  ResourceTypePort = 1,
  ResourceTypeInterrupt = 2,
  ResourceTypeMemory = 3,
  ResourceTypeDma = 4,
};

struct PartialResource {
  UCHAR Type = ResourceTypeNull;
  UCHAR ShareDisposition = 0;
  USHORT Flags = 0;
  struct {
    ULONG Level = 0;
    ULONG Vector = 0;
    ULONG Affinity = 0;
  } Interrupt;
  struct {
    PhysicalAddress Start = 0;
    ULONG Length = 0;
  } Memory;
};

struct FullResourceDescriptor {
  ULONG InterfaceType = 5;  // PCI
  ULONG BusNumber = 0;
  std::vector<PartialResource> Partial;
};

struct ResourceList {
  std::vector<FullResourceDescriptor> List;
};

// Stack-location control bits.
constexpr UCHAR SL_PENDING_RETURNED = 0x01;
constexpr UCHAR SL_INVOKE_ON_CANCEL = 0x20;
constexpr UCHAR SL_INVOKE_ON_SUCCESS = 0x40;
constexpr UCHAR SL_INVOKE_ON_ERROR = 0x80;

struct StackLocation {
  UCHAR MajorFunction = 0;
  UCHAR MinorFunction = 0;
  UCHAR Flags = 0;
  UCHAR Control = 0;
  struct {
    struct {
      ULONG Length = 0;
      LONG64 ByteOffset = 0;
    } Read, Write;
    struct {
      ULONG OutputBufferLength = 0;
      ULONG InputBufferLength = 0;
      ULONG IoControlCode = 0;
    } DeviceIoControl;
    struct {
      ULONG WhichSpace = 0;
      void* Buffer = nullptr;
      ULONG Offset = 0;
      ULONG Length = 0;
    } ReadWriteConfig;
    struct {
      ResourceList* AllocatedResources = nullptr;
      ResourceList* AllocatedResourcesTranslated = nullptr;
    } StartDevice;
    struct {
      ULONG Type = 0;
      ULONG State = 0;
    } Power;
  } Parameters;
  DeviceObject* Device = nullptr;
  FileObject* File = nullptr;
  CompletionRoutine Completion = nullptr;
  void* Context = nullptr;
};

struct IoStatusBlock {
  NTSTATUS Status = 0;
  ULONG_PTR Information = 0;
};

constexpr int kMaxStackSize = 8;

struct Request {
  IoStatusBlock IoStatus;
  Mdl* MdlAddress = nullptr;
  void* SystemBuffer = nullptr;
  CHAR StackCount = 0;
  CHAR CurrentLocation = 0;  // 1-based; StackCount + 1 while no driver owns a location
  bool PendingReturned = false;
  bool Cancel = false;
  KIRQL CancelIrql = 0;  // the level a cancel routine restores when it releases the cancel lock
  CancelRoutine Cancellation = nullptr;
  std::array<StackLocation, kMaxStackSize> Stack{};
};

// Devices and stacks.
NTSTATUS CreateDevice(DriverObject* driver, ULONG extensionSize, ULONG deviceType, ULONG characteristics,
                      bool exclusive, DeviceObject** device);
void DeleteDevice(DeviceObject* device);
// Attaches source on top of the stack that target belongs to; returns the device it landed on, or
// null when the attachment fails.
DeviceObject* AttachDeviceToDeviceStack(DeviceObject* source, DeviceObject* target);
// Detaches whatever is attached above lower.
void DetachDevice(DeviceObject* lower);
// The top device of the stack the device belongs to.
DeviceObject* GetAttachedDevice(DeviceObject* device);

// Requests.
Request* AllocateRequest(CHAR stackSize, bool chargeQuota);
void FreeRequest(Request* request);
StackLocation* CurrentStackLocation(Request* request);
StackLocation* NextStackLocation(Request* request);
void SkipCurrentStackLocation(Request* request);
void CopyCurrentStackLocationToNext(Request* request);
void SetCompletionRoutine(Request* request, CompletionRoutine routine, void* context, bool onSuccess,
                          bool onError, bool onCancel);
void MarkPending(Request* request);
NTSTATUS CallDriver(DeviceObject* device, Request* request);
// Power requests go down through the power manager's own call.
NTSTATUS CallPowerDriver(DeviceObject* device, Request* request);
void StartNextPowerRequest(Request* request);
// Hands the request back up its stack, running completion routines; a routine answering
// STATUS_MORE_PROCESSING_REQUIRED keeps it for its driver.
void CompleteRequest(Request* request, CHAR priorityBoost);

// Cancellation.
CancelRoutine SetCancelRoutine(Request* request, CancelRoutine routine);
// Flags the request cancelled and runs its cancel routine, if any (taken out of the request
// first, so it runs once). The routine runs at dispatch level holding the cancel spin lock and
// must release it with ReleaseCancelSpinLock(request->CancelIrql). False when there was none.
bool CancelRequest(Request* request);

}  // namespace kernel
