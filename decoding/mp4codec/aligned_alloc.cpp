#include "decoding/mp4codec/aligned_alloc.h"

#include <cstdint>
#include <cstdlib>

namespace dvr {

void* AlignedAlloc(std::size_t size, std::int32_t align) {
  const std::size_t a = static_cast<std::uint8_t>(align);
  const std::size_t extra = a == 0 ? 1 : a;
  if (size > SIZE_MAX - extra) return nullptr;
  auto* block = static_cast<std::uint8_t*>(std::malloc(size + extra));
  if (!block) return nullptr;
  // Round up to the next multiple of the alignment; an aligned address moves one step on, so
  // the result is always inside the block and the distance fits the byte before it (1..255).
  const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(block);
  const std::size_t offset = a == 0 ? 1 : a - static_cast<std::size_t>(address % a);
  std::uint8_t* result = block + offset;
  result[-1] = static_cast<std::uint8_t>(offset);
  return result;
}

void AlignedFree(void* p) {
  if (!p) return;
  auto* result = static_cast<std::uint8_t*>(p);
  std::free(result - result[-1]);
}

}  // namespace dvr
