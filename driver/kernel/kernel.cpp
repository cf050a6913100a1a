/*
 * Implements the one current Kernel. Its constructor registers it as the process-wide current
 * kernel and its destructor clears that, so free routines such as State, RecordFault and
 * DebugPrint reach the live KernelState through Kernel::Current. Nearly every accessor takes the
 * state's recursive mutex and returns a copy, so callers get a snapshot rather than a live view;
 * the DPC queue and the deferred-work queue each have their own mutex. Problems merges the
 * recorded faults with a sweep of everything still held. The failure-injection setters only store
 * a flag, count or status in the state for the routines that read it.
 */
#include "driver/kernel/kernel.h"

#include <cstdarg>
#include <cstdio>
#include <stdexcept>
#include <utility>

#include "driver/kernel/kernel_state.h"

namespace kernel {
namespace {
// The kernel the free routines act on. It is written only by the constructor and destructor, with
// no lock and no atomic.
Kernel* current = nullptr;

// Formats in upper-case hex with a 0x prefix, so 255 gives "0xFF". The 24 bytes hold the 18
// characters of the largest 64-bit value plus the terminator.
std::string Hex(ULONG64 value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}
}  // namespace

// A constructor that throws does not run the destructor. A second Kernel therefore throws and
// destroys only its own state, and the first kernel stays current.
Kernel::Kernel() : state_(std::make_unique<KernelState>()) {
  if (current != nullptr) throw std::logic_error("only one kernel at a time");
  current = this;
}

// Clears the current kernel unconditionally. After this, Current and State throw until another
// Kernel is built.
Kernel::~Kernel() { current = nullptr; }

Kernel& Kernel::Current() {
  if (current == nullptr) throw std::logic_error("no kernel is running");
  return *current;
}

// A shortcut for the layer's other files. It throws exactly like Current when no kernel exists.
KernelState& State() { return Kernel::Current().State(); }

void RecordFault(std::string what) { Kernel::Current().Fault(std::move(what)); }

// Faults are appended under the main mutex, so they keep the order in which the calls took the
// lock.
void Kernel::Fault(std::string what) {
  std::lock_guard lock(state_->mutex);
  state_->faults.push_back(std::move(what));
}

std::vector<std::string> Kernel::Faults() const {
  std::lock_guard lock(state_->mutex);
  return state_->faults;
}

// std::exchange returns the old list and leaves an empty one in a single locked step. A fault
// recorded between a read and a clear therefore cannot be lost.
std::vector<std::string> Kernel::TakeFaults() {
  std::lock_guard lock(state_->mutex);
  return std::exchange(state_->faults, {});
}

// Starts from a copy of the faults and adds one line per thing still held. An issued request
// counts as unfinished until it is Finished; a driver-allocated one counts until it is Freed. The
// major code comes from stack index StackCount-1 (StackCount 3 reads Stack[2]), or index 0 when
// the count is zero.
std::vector<std::string> Kernel::Problems() const {
  std::lock_guard lock(state_->mutex);
  std::vector<std::string> problems = state_->faults;
  for (const auto& [address, block] : state_->pool)
    problems.push_back("pool block of " + std::to_string(block.bytes) + " bytes, tag " + Hex(block.tag) +
                       ", never freed");
  for (const auto& [address, mapping] : state_->mappings)
    problems.push_back("register window at bus " + Hex(mapping.bus) + " never unmapped");
  // Buffer mappings are reported as one count line, not one line per mapping.
  if (!state_->mdlMappings.empty())
    problems.push_back(std::to_string(state_->mdlMappings.size()) + " buffer mapping(s) never released");
  for (const auto& interrupt : state_->interrupts)
    problems.push_back("interrupt vector " + std::to_string(interrupt->connection.Vector) + " still connected");
  if (!state_->devices.empty())
    problems.push_back(std::to_string(state_->devices.size()) + " device object(s) never deleted");
  for (const auto& record : state_->requests) {
    if (record->issued && record->state != RequestState::Finished)
      problems.push_back("request (major " + Hex(record->request.Stack[record->request.StackCount > 0 ? record->request.StackCount - 1 : 0].MajorFunction) +
                         ") never completed");
    if (!record->issued && record->state != RequestState::Freed)
      problems.push_back("request allocated by a driver never freed");
  }
  return problems;
}

// The map is keyed by address, so blocks come back in address order.
std::vector<PoolBlockInfo> Kernel::PoolBlocks() const {
  std::lock_guard lock(state_->mutex);
  std::vector<PoolBlockInfo> blocks;
  for (const auto& [address, block] : state_->pool) blocks.push_back(block);
  return blocks;
}

// Sums register windows and buffer mappings, the two kinds that Problems reports separately.
std::size_t Kernel::MappingCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->mappings.size() + state_->mdlMappings.size();
}

std::size_t Kernel::ConnectedInterruptCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->interrupts.size();
}

std::vector<InterruptConnection> Kernel::ConnectedInterrupts() const {
  std::lock_guard lock(state_->mutex);
  std::vector<InterruptConnection> connections;
  for (const auto& interrupt : state_->interrupts) connections.push_back(interrupt->connection);
  return connections;
}

std::size_t Kernel::DeviceCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->devices.size();
}

bool Kernel::DeviceExists(const DeviceObject* device) const {
  std::lock_guard lock(state_->mutex);
  return state_->devices.count(const_cast<DeviceObject*>(device)) != 0;
}

std::vector<InterfaceRecord> Kernel::Interfaces() const {
  std::lock_guard lock(state_->mutex);
  return state_->interfaces;
}

std::vector<std::string> Kernel::DebugLines() const {
  std::lock_guard lock(state_->mutex);
  return state_->debugLines;
}

std::vector<const Request*> Kernel::FinishedRequests() const {
  std::lock_guard lock(state_->mutex);
  return state_->finishedOrder;
}

// Takes dpcMutex, the lock that guards the DPC queue, not the main mutex.
std::size_t Kernel::QueuedDpcCount() const {
  std::lock_guard lock(state_->dpcMutex);
  return state_->dpcQueue.size();
}

// AllocatePool spends this count one per call. With N, the next N allocations succeed and every
// later one returns null.
void Kernel::FailPoolAllocationsAfter(int successfulAllocations) {
  std::lock_guard lock(state_->mutex);
  state_->poolAllocationsBeforeFailure = successfulAllocations;
}

void Kernel::FailNextAttach() {
  std::lock_guard lock(state_->mutex);
  state_->failNextAttach = true;
}

void Kernel::FailNextInterfaceRegistration(NTSTATUS status) {
  std::lock_guard lock(state_->mutex);
  state_->failNextInterfaceRegistration = status;
}

void Kernel::FailNextInterruptConnection(NTSTATUS status) {
  std::lock_guard lock(state_->mutex);
  state_->failNextInterruptConnection = status;
}

void Kernel::FailNextInterfaceEnable(NTSTATUS status) {
  std::lock_guard lock(state_->mutex);
  state_->failNextInterfaceEnable = status;
}

void Kernel::FailNextRequestAllocation() {
  std::lock_guard lock(state_->mutex);
  state_->failNextRequestAllocation = true;
}

// The time is atomic, so it is advanced and read without the mutex.
void Kernel::AdvanceInterruptTime(ULONG64 units100ns) { state_->interruptTime += units100ns; }

ULONG64 Kernel::InterruptTime() const { return state_->interruptTime.load(); }

ULONG64 QueryInterruptTime() { return Kernel::Current().InterruptTime(); }

void Kernel::Defer(std::function<void()> work) {
  std::lock_guard lock(state_->deferredMutex);
  state_->deferred.push_back(std::move(work));
}

// Pops one item under deferredMutex and runs it with the lock released, so the work may call Defer
// itself. Items added during the call are run in the same call, which returns the number run only
// once the queue is found empty.
std::size_t Kernel::RunDeferred() {
  std::size_t ran = 0;
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard lock(state_->deferredMutex);
      if (state_->deferred.empty()) return ran;
      work = std::move(state_->deferred.front());
      state_->deferred.pop_front();
    }
    work();
    ++ran;
  }
}

// Returns null for a request that has no index entry.
RequestRecord* KernelState::FindRequest(const Request* request) {
  std::lock_guard lock(mutex);
  auto found = requestIndex.find(request);
  return found == requestIndex.end() ? nullptr : found->second;
}

// Takes each queued DPC whose address lies in [start, start+bytes): a 64-byte block at 0x1000
// drops DPCs at 0x1000 to 0x103F but not 0x1040. Queued is cleared so the object no longer reads
// as queued, and erase returns the next iterator. RecordFault takes the main mutex while dpcMutex
// is held.
void KernelState::DropDpcsInside(const void* start, std::size_t bytes, const char* what) {
  auto begin = reinterpret_cast<std::uintptr_t>(start);
  std::lock_guard lock(dpcMutex);
  for (auto it = dpcQueue.begin(); it != dpcQueue.end();) {
    auto at = reinterpret_cast<std::uintptr_t>(*it);
    if (at >= begin && at < begin + bytes) {
      (*it)->Queued = false;
      it = dpcQueue.erase(it);
      RecordFault(std::string("a queued DPC was freed with its ") + what);
    } else {
      ++it;
    }
  }
}

// vsnprintf truncates to fit the 512 bytes, so a stored line holds at most 511 characters.
void DebugPrint(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  KernelState& state = State();
  std::lock_guard lock(state.mutex);
  state.debugLines.emplace_back(line);
}

}  // namespace kernel
