// The codec library's allocator: blocks whose start is aligned for the SIMD routines.
//
// The distance to the block that malloc returned is kept in the byte just before the result,
// so AlignedFree needs nothing but the pointer. Only the low byte of the alignment counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace dvr {

// A block of `size` bytes whose address is a multiple of the low byte of `align`, at least one
// byte inside the allocation; a low byte of 0 gives an unaligned block one byte inside.
// Null when the memory is not there or the size cannot be served.
void* AlignedAlloc(std::size_t size, std::int32_t align);

// Frees a block of AlignedAlloc; null does nothing.
void AlignedFree(void* p);

struct AlignedDeleter {
  void operator()(void* p) const { AlignedFree(p); }
};

// An owning pointer for AlignedAlloc blocks.
template <class T>
using AlignedPtr = std::unique_ptr<T, AlignedDeleter>;

}  // namespace dvr
