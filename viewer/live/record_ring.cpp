#include "viewer/live/record_ring.h"

#include <cstring>


namespace dvr {
namespace {
// Stand-ins until the shared little-endian loads land.
uint16_t LoadU16Le(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t LoadU32Le(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
}  // namespace

RecordRing::RecordRing() : storage_(std::make_unique<uint8_t[]>(kSlotCount * kSlotBytes)) {}

RecordRing::CutResult RecordRing::Cut(size_t received, RecordLayout layout, const CutHooks& hooks) {
  fill_ += received;
  const size_t h = RecordHeaderSize(layout);
  for (;;) {
    // A header alone (a record of length 0 included) waits for one more byte.
    if (fill_ < h + 1) return CutResult::kOk;
    const uint8_t* head = slot(write_);
    uint64_t length;
    if (layout == RecordLayout::kV2) {
      if ((head[0] & 0x0F) > 2) return CutResult::kBroken;
      length = LoadU32Le(head + 4);
    } else {
      length = LoadU16Le(head + 2);
    }
    const uint64_t total = h + length;
    if (total > kSlotBytes) return CutResult::kBroken;
    if (total > fill_) return CutResult::kOk;
    if (hooks.on_record) hooks.on_record({head, size_t(total)});
    sizes_[size_t(write_)] = size_t(total);
    const size_t rest = fill_ - size_t(total);
    const int from = write_;
    write_ = (write_ + 1) % kSlotCount;
    fill_ = 0;
    queued_.fetch_add(1, std::memory_order_acq_rel);
    if (rest == 0) return CutResult::kOk;
    // The next slot may still be queued; the remainder moves only once it is free.
    while (Queued() > kSlotCount - 1) {
      if (!hooks.wait_for_room || !hooks.wait_for_room()) return CutResult::kStopped;
    }
    std::memmove(slot(write_), slot(from) + total, rest);
    fill_ = rest;
  }
}

void RecordRing::Consume() {
  read_ = (read_ + 1) % kSlotCount;
  queued_.fetch_sub(1, std::memory_order_acq_rel);
}

void RecordRing::Reset() {
  write_ = 0;
  read_ = 0;
  fill_ = 0;
  queued_.store(0, std::memory_order_release);
}

}  // namespace dvr
