/*
 * Maps bus frames to host memory so that simulated DMA can be checked byte by byte. AllocateFrames
 * hands out frame numbers from one of two counters. RegisterPhysical ties those frames to a host
 * range and records the owned span within each page; UnregisterPhysical removes them together with
 * any handed-back marks. GetPhysicalAddress goes from a host address to a bus address through the
 * owner map, and the DMA routines go the other way through the frame map. Every step runs under
 * the kernel's main mutex, and a transfer is validated in full before any byte is copied.
 */
#include "driver/kernel/physical.h"

#include <cstring>
#include <string>

#include "driver/kernel/kernel_state.h"

namespace kernel {
namespace {

std::string HexAddress(ULONG64 value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}
}  // namespace

// Skips frames that are already registered, so frames a test registered explicitly are never
// handed out again. With the low counter at 0x10000 and count 2, this returns 0x10000 and 0x10001
// and leaves the counter at 0x10003.
std::vector<ULONG64> Kernel::AllocateFrames(std::size_t count, bool above4GB) {
  std::lock_guard lock(state_->mutex);
  ULONG64& next = above4GB ? state_->nextHighFrame : state_->nextLowFrame;
  std::vector<ULONG64> frames;
  for (std::size_t i = 0; i < count; ++i) {
    while (state_->frames.count(next) != 0) ++next;
    frames.push_back(next++);
  }
  // A frame left free between blocks makes a transfer running past its block land nowhere.
  ++next;
  return frames;
}

// frames needs one entry per page the range touches. With 4096-byte pages, 100 bytes starting at
// page offset 4050 give (4050+100+4095)/4096 = 2 pages, so two frames.
void Kernel::RegisterPhysical(const void* host, std::size_t bytes, const std::vector<ULONG64>& frames) {
  auto start = reinterpret_cast<std::uintptr_t>(host);
  std::size_t firstOffset = start & (kPageSize - 1);
  std::size_t pages = (firstOffset + bytes + kPageSize - 1) / kPageSize;
  std::lock_guard lock(state_->mutex);
  // Both checks run before anything is written. A wrong count or a frame already in use drops the
  // whole registration with a fault, and GetPhysicalAddress then returns 0 for that memory.
  if (frames.size() != pages) {
    state_->faults.push_back("physical registration with the wrong number of frames");
    return;
  }
  for (std::size_t i = 0; i < pages; ++i) {
    if (state_->frames.count(frames[i]) != 0) {
      state_->faults.push_back("frame " + HexAddress(frames[i]) + " given out twice");
      return;
    }
  }
  std::uintptr_t pageBase = start - firstOffset;
  std::size_t end = firstOffset + bytes;  // end offset relative to pageBase
  for (std::size_t i = 0; i < pages; ++i) {
    FrameRange range;
    range.hostPage = pageBase + i * kPageSize;
    // The first frame owns bytes from the start offset, the last frame owns up to the end offset,
    // and any frame between owns the full page. In the 100-bytes-at-4050 case, frame 0 owns
    // [4050,4096) and frame 1 owns [0,54). DMA into the slack outside the range counts as unowned.
    range.low = i == 0 ? static_cast<ULONG>(firstOffset) : 0;
    range.high = i + 1 == pages ? static_cast<ULONG>(end - i * kPageSize) : kPageSize;
    state_->frames[frames[i]] = range;
  }
  // Keyed by the unaligned host start, the key that UnregisterPhysical and GetPhysicalAddress look
  // up.
  state_->physicalOwners[start] = PhysicalOwner{bytes, frames};
}

// An unknown address is ignored and records no fault. Clearing handedBack lets the frame numbers
// be registered again without a stale mark.
void Kernel::UnregisterPhysical(const void* host) {
  std::lock_guard lock(state_->mutex);
  auto found = state_->physicalOwners.find(reinterpret_cast<std::uintptr_t>(host));
  if (found == state_->physicalOwners.end()) return;
  for (ULONG64 frame : found->second.frames) {
    state_->frames.erase(frame);
    state_->handedBack.erase(frame);
  }
  state_->physicalOwners.erase(found);
}

// upper_bound followed by a step back finds the owner with the greatest start at or below the
// address, which is rejected if the address lies past its end. The page index counts from the
// owner's first page. With 4096-byte pages, an owner at 0x1F00 and address 0x2010 give index 1 and
// frames[1] shifted left, or-ed with 0x10.
PhysicalAddress GetPhysicalAddress(const void* address) {
  KernelState& state = State();
  auto at = reinterpret_cast<std::uintptr_t>(address);
  std::lock_guard lock(state.mutex);
  auto owner = state.physicalOwners.upper_bound(at);
  if (owner == state.physicalOwners.begin()) return 0;
  --owner;
  if (at >= owner->first + owner->second.bytes) return 0;
  std::uintptr_t firstPage = owner->first & ~std::uintptr_t{kPageSize - 1};
  std::size_t page = ((at & ~std::uintptr_t{kPageSize - 1}) - firstPage) / kPageSize;
  return (owner->second.frames[page] << kPageShift) | (at & (kPageSize - 1));
}

namespace {
// Walks the transfer frame by frame; every byte must be owned before anything moves.
template <class Copy>
bool Transfer(PhysicalAddress address, std::size_t bytes, Copy copy, const char* what, bool quiet = false) {
  // The main mutex is held across both passes, so no frame can be unregistered between the check
  // and the copy. The first pass splits the range at page boundaries: 100 bytes at offset 4050 of
  // a 4096-byte page become chunks of 46 and 54 bytes.
  KernelState& state = State();
  std::lock_guard lock(state.mutex);
  struct Piece {
    std::uintptr_t host;
    std::size_t length;
  };
  std::vector<Piece> pieces;
  PhysicalAddress at = address;
  std::size_t left = bytes;
  while (left > 0) {
    ULONG64 frame = at >> kPageShift;
    ULONG offset = static_cast<ULONG>(at & (kPageSize - 1));
    std::size_t chunk = std::min<std::size_t>(left, kPageSize - offset);
    auto found = state.frames.find(frame);
    // The frame must be registered, and the chunk must lie inside that frame's owned [low, high)
    // span.
    if (found == state.frames.end() || offset < found->second.low || offset + chunk > found->second.high) {
      // A quiet transfer fails here without recording a fault.
      if (quiet) return false;
      std::string fault = std::string("DMA ") + what + " of " + std::to_string(bytes) + " bytes at bus " +
                          HexAddress(address) + " reaches memory nobody owns";
      // A frame above 4 GB cut to the 20 bits of a 32-bit page-table entry lands here.
      for (const auto& [owned, range] : state.frames) {
        // Only a hint added to the fault text: some owned frame above 20 bits whose low 20 bits
        // equal the frame reached.
        if (owned > 0xFFFFF && (owned & 0xFFFFF) == frame) {
          fault += " (a page above 4 GB was cut to a 32-bit page-table entry)";
          break;
        }
      }
      state.faults.push_back(fault);
      return false;
    }
    // This check runs even for quiet transfers, so DmaReadIfOwned still records a fault on a
    // handed-back frame.
    if (state.handedBack.count(frame) != 0) {
      state.faults.push_back(std::string("DMA ") + what + " at bus " + HexAddress(address) +
                             " into the buffer of a request already completed");
      return false;
    }
    pieces.push_back({found->second.hostPage + offset, chunk});
    at += chunk;
    left -= chunk;
  }
  // Runs only after every piece has passed. done is the offset into the caller's buffer, so the
  // pieces land contiguously there even when the frames are not.
  std::size_t done = 0;
  for (const Piece& piece : pieces) {
    copy(piece.host, done, piece.length);
    done += piece.length;
  }
  return true;
}
}  // namespace

bool DmaWrite(PhysicalAddress address, const void* data, std::size_t bytes) {
  auto source = static_cast<const UCHAR*>(data);
  return Transfer(
      address, bytes,
      [source](std::uintptr_t host, std::size_t done, std::size_t length) {
        std::memcpy(reinterpret_cast<void*>(host), source + done, length);
      },
      "write");
}

bool DmaRead(PhysicalAddress address, void* data, std::size_t bytes) {
  auto target = static_cast<UCHAR*>(data);
  return Transfer(
      address, bytes,
      [target](std::uintptr_t host, std::size_t done, std::size_t length) {
        std::memcpy(target + done, reinterpret_cast<const void*>(host), length);
      },
      "read");
}

// Same as DmaRead, but a range that is not fully owned returns false with no fault.
bool DmaReadIfOwned(PhysicalAddress address, void* data, std::size_t bytes) {
  auto target = static_cast<UCHAR*>(data);
  return Transfer(
      address, bytes,
      [target](std::uintptr_t host, std::size_t done, std::size_t length) {
        std::memcpy(target + done, reinterpret_cast<const void*>(host), length);
      },
      "read", true);
}

}  // namespace kernel
