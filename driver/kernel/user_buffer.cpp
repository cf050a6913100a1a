/*
 * Allocates zeroed, page-aligned host pages for a test buffer, ties each spanned page to a bus
 * frame (given or fresh from the kernel), registers the data range with the kernel, and fills the
 * embedded memory descriptor list from the same offset, size and frames. The destructor
 * unregisters the range and drops any MDL mapping the kernel state holds for the descriptor.
 * ScatteredFrames builds frame lists that are repeatable per seed.
 */
#include "driver/kernel/user_buffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <random>
#include <stdexcept>

#include "driver/kernel/kernel.h"
#include "driver/kernel/kernel_state.h"

namespace kernel {

void UserBuffer::FreeAligned::operator()(UCHAR* p) const { std::free(p); }

// A zero-length buffer still counts as one byte, so it spans a page: 4096 bytes at offset 100 give
// (100 + 4096 + 4095) / 4096 = 2 pages, and 0 bytes at offset 0 give 1.
ULONG UserBuffer::PagesSpanned(ULONG byteCount, ULONG byteOffset) {
  return (byteOffset + std::max<ULONG>(byteCount, 1) + kPageSize - 1) / kPageSize;
}

UserBuffer::UserBuffer(ULONG byteCount, ULONG byteOffset, std::vector<ULONG64> frames)
    : bytes_(byteCount), offset_(byteOffset % kPageSize) {
  ULONG pages = PagesSpanned(byteCount, offset_);
  // If a later step throws, the unique_ptr member frees these pages.
  pages_.reset(static_cast<UCHAR*>(std::aligned_alloc(kPageSize, std::size_t{pages} * kPageSize)));
  if (!pages_) throw std::bad_alloc();
  std::memset(pages_.get(), 0, std::size_t{pages} * kPageSize);
  Kernel& kernel = Kernel::Current();
  if (frames.empty()) frames = kernel.AllocateFrames(pages, false);
  // A caller's frame list must match the span exactly; the count comes from the offset reduced
  // modulo the page size.
  if (frames.size() != pages) throw std::invalid_argument("one frame per page spanned");
  kernel.RegisterPhysical(Data(), std::max<ULONG>(byteCount, 1), frames);
  mdl_.StartVa = pages_.get();
  mdl_.ByteOffset = offset_;
  mdl_.ByteCount = byteCount;
  mdl_.MdlFlags = MDL_PAGES_LOCKED;
  // Frames move into the descriptor only after RegisterPhysical has used them.
  mdl_.Frames = std::move(frames);
}

UserBuffer::~UserBuffer() {
  Kernel& kernel = Kernel::Current();
  kernel.UnregisterPhysical(Data());
  KernelState& state = kernel.State();
  std::lock_guard lock(state.mutex);
  // The descriptor's mapping entry is erased under the kernel state's mutex.
  state.mdlMappings.erase(&mdl_);
}

std::vector<ULONG64> UserBuffer::ScatteredFrames(std::size_t pages, std::uint32_t seed, bool someAbove4GB) {
  std::vector<ULONG64> frames(pages);
  std::mt19937 random(seed);
  // Spread over a wide range, in a shuffled order, with gaps between neighbours.
  std::vector<std::size_t> order(pages);
  std::iota(order.begin(), order.end(), 0);
  std::shuffle(order.begin(), order.end(), random);
  for (std::size_t i = 0; i < pages; ++i) {
    ULONG64 base = (someAbove4GB && i % 2 == 1) ? 0x300000 : 0x80000;
    // A stride of 3 keeps neighbours apart: with pages 2, order {1, 0} and someAbove4GB, frames
    // are 0x80000 + 4 and 0x300000 + 1.
    frames[i] = base + order[i] * 3 + 1;
  }
  return frames;
}

}  // namespace kernel
