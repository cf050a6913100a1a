#pragma once
// The driver's record of one accepted read request, and the ring of four such records each
// stream queues while the chip fills the one before. Ring operations run under the device's
// spin lock.
#include "driver/kernel/io.h"

namespace grabcore {

using kernel::ULONG;

struct CaptureRequest {
  kernel::Request* request = nullptr;
  void* buffer = nullptr;   // system address of the buffer
  ULONG byteCount = 0;
  ULONG pageCount = 0;
  ULONG pageTable = 0;      // low 32 bits of the bus address of the page table filled for it
  ULONG tableIndex = 0;     // which of the stream's five tables that is
  bool video = true;
};

struct RequestRing {
  static constexpr ULONG kCapacity = 4;
  CaptureRequest* slots[kCapacity] = {};
  ULONG count = 0;
  ULONG head = 0;  // oldest
  ULONG tail = 0;  // next free slot
  ULONG capacity = kCapacity;

  bool Full() const { return count >= capacity; }
  // False when the ring is full; nothing is stored then.
  bool Append(CaptureRequest* record);
  // The oldest record, or null when the ring is empty.
  CaptureRequest* Take();
};

}  // namespace grabcore
