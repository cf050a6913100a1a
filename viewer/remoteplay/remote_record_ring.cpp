#include "viewer/remoteplay/remote_record_ring.h"

#include <cstring>

#include "recording/record_splitter.h"

namespace dvr {

RemoteRecordRing::RemoteRecordRing() : storage_(std::make_unique<uint8_t[]>(kSlotCount * kSlotBytes)) {}

RemoteRecordRing::CutResult RemoteRecordRing::Cut(size_t received, bool v2, const CutHooks& hooks) {
  fill_ += received;
  const size_t h = v2 ? kDvrRecordHeaderV2Size : kDvrRecordHeaderV1Size;
  for (;;) {
    if (fill_ < h) return CutResult::kOk;
    const uint8_t* head = slot(write_);
    // Only the three record kinds exist; anything else means the stream lost its framing.
    if (v2 && (head[0] & 0x0F) > 2) return CutResult::kBroken;
    const RecordExtent extent = MeasureRecord({head, fill_}, v2, uint32_t(kSlotBytes - h));
    if (extent.status == RecordExtentStatus::Corrupt) return CutResult::kBroken;
    if (extent.status == RecordExtentStatus::NeedMore) return CutResult::kOk;
    const size_t total = extent.total;
    if (hooks.on_record) hooks.on_record({head, total});
    sizes_[size_t(write_)] = total;
    const size_t rest = fill_ - total;
    const int from = write_;
    write_ = (write_ + 1) % kSlotCount;
    fill_ = 0;
    queued_.fetch_add(1, std::memory_order_acq_rel);
    // The next slot may still be queued: nothing moves into it until it is free.
    while (Queued() >= kSlotCount) {
      if (!hooks.wait_for_room || !hooks.wait_for_room()) {
        // The remainder is dropped with the stream; the ring is reset before it is used again.
        return CutResult::kStopped;
      }
    }
    if (rest == 0) return CutResult::kOk;
    std::memmove(slot(write_), slot(from) + total, rest);
    fill_ = rest;
  }
}

void RemoteRecordRing::Consume() {
  read_ = (read_ + 1) % kSlotCount;
  queued_.fetch_sub(1, std::memory_order_acq_rel);
}

void RemoteRecordRing::Reset() {
  write_ = 0;
  read_ = 0;
  fill_ = 0;
  queued_.store(0, std::memory_order_release);
}

}  // namespace dvr
