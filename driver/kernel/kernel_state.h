#pragma once
// The kernel's books, shared by the files that implement the layer's routines. Not for drivers.
#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "driver/kernel/dpc.h"
#include "driver/kernel/kernel.h"
#include "driver/kernel/status.h"
#include "driver/kernel/sync.h"

namespace kernel {

enum class RequestState { Idle, InFlight, Finished, Freed };

struct RequestRecord {
  Request request;
  std::atomic<RequestState> state{RequestState::Idle};
  bool issued = false;  // built by IssuedRequest rather than by a driver
  std::atomic<bool> handleDropped{false};
  std::atomic<bool> sentPending{false};  // its sender got STATUS_PENDING back before it finished
  // Buffered device control: the system buffer the I/O manager made and how much the caller
  // can take back.
  std::vector<UCHAR> systemBuffer;
  ULONG outputLength = 0;
  bool buffered = false;
};

struct DeviceRecord {
  std::unique_ptr<DeviceObject> device;
  std::unique_ptr<std::max_align_t[]> extension;
  std::size_t extensionBytes = 0;
};

struct MappingRecord {
  std::unique_ptr<UCHAR[]> shadow;  // gives the window addresses of its own
  ULONG length = 0;
  PhysicalAddress bus = 0;
};

struct MmioRegion {
  PhysicalAddress base = 0;
  ULONG length = 0;
  MmioDevice* device = nullptr;
};

struct FrameRange {
  std::uintptr_t hostPage = 0;  // host address of byte 0 of the frame
  ULONG low = 0;                // owned bytes within the frame: [low, high)
  ULONG high = 0;
};

struct PhysicalOwner {
  std::size_t bytes = 0;
  std::vector<ULONG64> frames;
};

struct InterruptObject {
  InterruptConnection connection;
  std::mutex lock;
};

struct KernelState {
  mutable std::recursive_mutex mutex;
  std::vector<std::string> faults;
  std::vector<std::string> debugLines;

  std::map<const void*, PoolBlockInfo> pool;
  int poolAllocationsBeforeFailure = -1;

  std::map<std::uintptr_t, PhysicalOwner> physicalOwners;  // by host start
  std::map<ULONG64, FrameRange> frames;
  ULONG64 nextLowFrame = 0x10000;      // 256 MB
  ULONG64 nextHighFrame = 0x140000;    // 5 GB

  std::map<std::uintptr_t, MappingRecord> mappings;  // by window address
  std::set<Mdl*> mdlMappings;
  std::vector<MmioRegion> mmio;
  std::vector<PortDevice*> ports;
  std::vector<BusMaster*> busMasters;

  std::vector<std::unique_ptr<InterruptObject>> interrupts;
  NTSTATUS failNextInterruptConnection = 0;

  std::map<DeviceObject*, DeviceRecord> devices;
  std::vector<std::unique_ptr<DriverObject>> drivers;
  bool failNextAttach = false;

  std::deque<std::unique_ptr<RequestRecord>> requests;
  std::unordered_map<const Request*, RequestRecord*> requestIndex;
  bool failNextRequestAllocation = false;

  std::vector<InterfaceRecord> interfaces;
  NTSTATUS failNextInterfaceRegistration = 0;
  NTSTATUS failNextInterfaceEnable = 0;

  // Frames of buffers whose requests have finished: the device must not write there any more.
  std::set<ULONG64> handedBack;
  std::vector<const Request*> finishedOrder;  // issued requests, in the order they finished

  std::mutex cancelMutex;  // the cancel spin lock

  std::mutex dpcMutex;
  std::deque<Dpc*> dpcQueue;

  std::mutex deferredMutex;
  std::deque<std::function<void()>> deferred;

  std::atomic<ULONG64> interruptTime{0};

  RequestRecord* FindRequest(const Request* request);
  // Drops queued DPCs that live inside [start, start + bytes), recording a fault for each.
  void DropDpcsInside(const void* start, std::size_t bytes, const char* what);
};

// The state of the current kernel.
KernelState& State();
void RecordFault(std::string what);

}  // namespace kernel
