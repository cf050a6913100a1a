#include "viewer/live/record_ring.h"

#include <cstring>

#include "recording/record_splitter.h"


namespace dvr {

RecordRing::RecordRing() : storage_(std::make_unique<uint8_t[]>(kSlotCount * kSlotBytes)) {}

RecordRing::CutResult RecordRing::Cut(size_t received, RecordLayout layout, const CutHooks& hooks) {
  fill_ += received;
  const size_t h = LayoutHeaderSize(layout);
  for (;;) {
    // A header alone (a record of length 0 included) waits for one more byte.
    if (fill_ < h + 1) return CutResult::kOk;
    const uint8_t* head = slot(write_);
    const bool v2 = layout == RecordLayout::kV2;
    // Only the three record kinds exist; anything else means the stream lost its framing.
    if (v2 && (head[0] & 0x0F) > 2) return CutResult::kBroken;
    // A record that cannot fit a slot can never be completed.
    const RecordExtent extent = MeasureRecord({head, fill_}, v2, uint32_t(kSlotBytes - h));
    if (extent.status == RecordExtentStatus::Corrupt) return CutResult::kBroken;
    if (extent.status == RecordExtentStatus::NeedMore) return CutResult::kOk;
    const size_t total = extent.total;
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
