#pragma once
// The stand-in kernel: one object per test (or per simulation run) that owns everything the
// kernel routines hand out, plays the part of the hardware's buses, and keeps the books that
// make a test fail on a leaked pool block or mapping and on a request completed twice or never.
// While it lives it is the current kernel the free routines of this layer act on.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "driver/kernel/hardware.h"
#include "driver/kernel/interrupt.h"
#include "driver/kernel/io.h"
#include "driver/kernel/types.h"

namespace kernel {

struct KernelState;

// The layer's own pool tag, for the blocks it allocates on a driver's behalf (interface names).
constexpr ULONG kKernelPoolTag = 0x746E694B;  // "Kint"
// The tag of contiguous memory a driver asked for below an address limit.
constexpr ULONG kContiguousTag = 0x746E6F43;  // "Cont"

struct InterfaceRecord {
  Guid interfaceClass{};
  DeviceObject* physicalDevice = nullptr;
  std::u16string symbolicLink;
  bool enabled = false;
};

struct PoolBlockInfo {
  const void* address = nullptr;
  std::size_t bytes = 0;
  ULONG tag = 0;
};

class Kernel {
 public:
  Kernel();
  ~Kernel();
  Kernel(const Kernel&) = delete;
  Kernel& operator=(const Kernel&) = delete;

  // The kernel the routines act on; there is exactly one while any exists.
  static Kernel& Current();

  // Everything that is wrong so far: faults recorded as they happened (a request completed twice,
  // a register access outside a mapping, DMA to memory nobody owns, ...) followed by what is
  // still held (pool blocks, mappings, connected interrupts, devices, unfinished requests).
  std::vector<std::string> Problems() const;
  std::vector<std::string> Faults() const;
  void Fault(std::string what);
  // Returns the faults so far and forgets them (for tests that provoke one on purpose).
  std::vector<std::string> TakeFaults();

  // Books.
  std::vector<PoolBlockInfo> PoolBlocks() const;
  std::size_t MappingCount() const;  // register windows and buffer mappings
  std::size_t ConnectedInterruptCount() const;
  std::vector<InterruptConnection> ConnectedInterrupts() const;
  std::size_t DeviceCount() const;
  bool DeviceExists(const DeviceObject* device) const;
  std::vector<InterfaceRecord> Interfaces() const;
  std::vector<std::string> DebugLines() const;
  std::size_t QueuedDpcCount() const;
  // Requests issued from outside, in the order they finished.
  std::vector<const Request*> FinishedRequests() const;

  // Failure injection: the next call of the kind fails.
  void FailPoolAllocationsAfter(int successfulAllocations);  // -1: never fail
  void FailNextAttach();
  void FailNextInterfaceRegistration(NTSTATUS status);
  void FailNextInterruptConnection(NTSTATUS status);
  void FailNextInterfaceEnable(NTSTATUS status);
  void FailNextRequestAllocation();

  // Interrupt time, advanced by tests.
  void AdvanceInterruptTime(ULONG64 units100ns);
  ULONG64 InterruptTime() const;

  // Hardware attachment.
  void AttachMmio(PhysicalAddress base, ULONG length, MmioDevice* device);
  void DetachMmio(PhysicalAddress base);
  void AttachPorts(PortDevice* device);
  void AttachBusMaster(BusMaster* device);
  void DetachBusMaster(BusMaster* device);
  void DetachPorts(PortDevice* device);
  // The hardware asserts an interrupt line: every routine connected to the vector runs at its
  // level under its lock; true when one of them claimed the interrupt.
  bool RaiseInterrupt(ULONG vector);

  // Bus addresses. Frames are handed out below 4 GB unless asked otherwise; explicit frames
  // let a test scatter a buffer's pages anywhere in the 64-bit bus space.
  std::vector<ULONG64> AllocateFrames(std::size_t count, bool above4GB);
  void RegisterPhysical(const void* host, std::size_t bytes, const std::vector<ULONG64>& frames);
  void UnregisterPhysical(const void* host);

  // Deferred work: simulated hardware and lower drivers finish things "later" through it. It runs
  // when a waiter waits or when a test asks.
  void Defer(std::function<void()> work);
  std::size_t RunDeferred();
  // Runs the queued DPCs in order, at dispatch level; returns how many ran.
  std::size_t RunDpcs();

  KernelState& State() { return *state_; }

 private:
  std::unique_ptr<KernelState> state_;
};

}  // namespace kernel
