/*
 * Serves pool blocks from the C heap, registers each with fresh low frames so DMA can reach it,
 * and tracks it by address with its size and tag for the leak report. FreePool undoes this in
 * order: it untracks the block, drops DPCs that live inside it, unregisters its frames, then frees
 * the memory. Contiguous memory is ordinary pool under its own tag, rejected when its last byte
 * would lie above the requested bus limit.
 */
#include "driver/kernel/pool.h"

#include <cstdlib>
#include <cstring>

#include "driver/kernel/kernel_state.h"
#include "driver/kernel/physical.h"
#include "driver/kernel/sync.h"

#include <algorithm>

namespace kernel {
namespace {
// Fresh pool is not zeroed; a pattern makes code that relies on zeroed memory fail visibly.
constexpr UCHAR kFreshPoolPattern = 0xCD;
}  // namespace

void* AllocatePool(std::size_t bytes, ULONG tag) {
  KernelState& state = State();
  // The level check only records a fault; the allocation still goes ahead.
  if (CurrentIrql() > DISPATCH_LEVEL) RecordFault("pool allocated at interrupt level");
  {
    std::lock_guard lock(state.mutex);
    // A count of 0 means exhausted, so the call returns null with no fault. A positive count is
    // spent one per call, and -1 is never changed.
    if (state.poolAllocationsBeforeFailure == 0) return nullptr;
    if (state.poolAllocationsBeforeFailure > 0) --state.poolAllocationsBeforeFailure;
  }
  // A zero-byte request gets one byte, so the block has a real address and its own map entry.
  if (bytes == 0) bytes = 1;
  void* block = nullptr;
  // A block of a page or more is page-aligned, with its size rounded up to whole pages. A smaller
  // block comes from malloc and may cross a page boundary, which the page count below accounts
  // for.
  if (bytes >= kPageSize) {
    std::size_t rounded = (bytes + kPageSize - 1) / kPageSize * kPageSize;
    block = std::aligned_alloc(kPageSize, rounded);
  } else {
    block = std::malloc(bytes);
  }
  if (block == nullptr) return nullptr;
  // Fills only the bytes requested, not any rounding.
  std::memset(block, kFreshPoolPattern, bytes);
  Kernel& kernel = Kernel::Current();
  // Counts pages from the block's offset within its page, the same formula RegisterPhysical uses,
  // so its frame-count check passes.
  std::size_t pages = ((reinterpret_cast<std::uintptr_t>(block) & (kPageSize - 1)) + bytes + kPageSize - 1) / kPageSize;
  kernel.RegisterPhysical(block, bytes, kernel.AllocateFrames(pages, false));
  std::lock_guard lock(state.mutex);
  state.pool[block] = PoolBlockInfo{block, bytes, tag};
  return block;
}

void FreePool(void* block) {
  if (block == nullptr) return;
  KernelState& state = State();
  if (CurrentIrql() > DISPATCH_LEVEL) RecordFault("pool freed at interrupt level");
  std::size_t bytes = 0;
  {
    std::lock_guard lock(state.mutex);
    auto found = state.pool.find(block);
    if (found == state.pool.end()) {
      state.faults.push_back("freeing a pool block that is not allocated (freed twice?)");
      return;
    }
    // The size is read before erase, for the DPC sweep below.
    bytes = found->second.bytes;
    state.pool.erase(found);
  }
  // DPCs are dropped and frames unregistered before std::free, so the books hold no entry for
  // freed memory.
  state.DropDpcsInside(block, bytes, "pool block");
  Kernel::Current().UnregisterPhysical(block);
  std::free(block);
}

void* AllocateContiguousMemory(std::size_t bytes, PhysicalAddress highestAcceptable) {
  // A request smaller than a page still takes a full page, which makes the block page-aligned.
  void* block = AllocatePool(std::max<std::size_t>(bytes, kPageSize), kContiguousTag);
  if (block == nullptr) return nullptr;
  std::size_t pages = (std::max<std::size_t>(bytes, kPageSize) + kPageSize - 1) / kPageSize;
  // last is the bus address of the final byte of the whole pages. With 4096-byte pages and first
  // frame 0x10000, one page gives 0x10000FFF. A block past the limit is freed, and null is
  // returned without a fault.
  PhysicalAddress last = GetPhysicalAddress(block) + pages * kPageSize - 1;
  if (last > highestAcceptable) {
    FreePool(block);
    return nullptr;
  }
  return block;
}

void FreeContiguousMemory(void* block) {
  if (block == nullptr) return;
  {
    KernelState& state = State();
    std::lock_guard lock(state.mutex);
    auto found = state.pool.find(block);
    // A wrong tag records a fault but the block is still freed. An untracked block falls through
    // to FreePool, which records its own fault.
    if (found != state.pool.end() && found->second.tag != kContiguousTag)
      state.faults.push_back("freeing pool as contiguous memory");
  }
  FreePool(block);
}

}  // namespace kernel
