#pragma once
// Non-paged pool: every block is tagged and tracked so a test fails on a block never freed.
#include <new>
#include <utility>

#include "driver/kernel/types.h"

namespace kernel {

// Returns null when the pool is exhausted (tests can make it so). Blocks of a page or more are
// page-aligned and physically contiguous, as one page of pool is one physical page.
void* AllocatePool(std::size_t bytes, ULONG tag);
void FreePool(void* block);

// Page-aligned, physically contiguous memory whose every byte lies at or below the bus address
// highestAcceptable (0xFFFFFFFF for a device that takes 32-bit addresses); null when none can
// be had. Freed with FreeContiguousMemory.
void* AllocateContiguousMemory(std::size_t bytes, PhysicalAddress highestAcceptable);
void FreeContiguousMemory(void* block);

// A C++ object living in pool memory: constructed in place, destroyed and freed by PoolDelete.
template <class T, class... Args>
T* PoolNew(ULONG tag, Args&&... args) {
  void* block = AllocatePool(sizeof(T), tag);
  if (block == nullptr) return nullptr;
  return ::new (block) T(std::forward<Args>(args)...);
}

template <class T>
void PoolDelete(T* object) {
  if (object == nullptr) return;
  object->~T();
  FreePool(object);
}

}  // namespace kernel
