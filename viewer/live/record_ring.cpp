#include "viewer/live/record_ring.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "recording/record_splitter.h"

namespace dvr {

RecordRing::RecordRing() : RecordRing(kMinSlotBytes) {}

RecordRing::RecordRing(size_t initial_slot_bytes) : RecordRing(initial_slot_bytes, kSlotCount, true) {}

RecordRing::RecordRing(size_t initial_slot_bytes, int slot_count, bool header_alone_waits)
    : slot_count_(std::clamp(slot_count, 2, kSlotCount)),
      header_alone_waits_(header_alone_waits),
      slots_(size_t(slot_count_)),
      sizes_(size_t(slot_count_), 0) {
  Reset(initial_slot_bytes);
}

size_t RecordRing::SlotBytesFor(int width, int height) {
  // A key picture rarely needs more than half a byte per pixel; CIF gives 49.5 KB.
  const size_t bytes = size_t(std::max(width, 0)) * size_t(std::max(height, 0)) / 2;
  return std::clamp(bytes, kMinSlotBytes, kSlotBytes);
}

size_t RecordRing::Capacity() const {
  size_t total = 0;
  for (const Slot& s : slots_) total += s.capacity;
  return total;
}

std::span<uint8_t> RecordRing::FreeSpace() {
  if (held_bytes_) return {};
  Slot& s = slots_[size_t(write_)];
  const uint32_t bit = 1u << write_;
  // An empty write slot is no queued record's: it can be made smaller now.
  if ((shrink_mask_ & bit) && fill_ == 0 && Queued() < slot_count_) {
    shrink_mask_ &= ~bit;
    if (s.capacity > shrink_to_) {
      s.bytes.reset(new uint8_t[shrink_to_]);
      s.capacity = shrink_to_;
    }
  }
  return {s.bytes.get() + fill_, s.capacity - fill_};
}

void RecordRing::ShrinkSlots(size_t slot_bytes) {
  shrink_to_ = std::clamp(slot_bytes, kMinSlotBytes, kSlotBytes);
  shrink_mask_ = 0;
  for (int i = 0; i < slot_count_; ++i)
    if (slots_[size_t(i)].capacity > shrink_to_) shrink_mask_ |= 1u << i;
}

void RecordRing::Grow(int i, size_t bytes, size_t keep) {
  Slot& s = slots_[size_t(i)];
  if (s.capacity >= bytes) return;
  // At least doubling, so that a stream whose records keep growing reallocates a few times only.
  const size_t capacity = std::min(kSlotBytes, std::max(bytes, 2 * s.capacity));
  std::unique_ptr<uint8_t[]> grown(new uint8_t[capacity]);
  if (keep) std::memcpy(grown.get(), s.bytes.get(), keep);
  s.bytes = std::move(grown);
  s.capacity = capacity;
}

RecordRing::CutResult RecordRing::Cut(size_t received, RecordLayout layout, const CutHooks& hooks) {
  if (held_bytes_) {
    if (Queued() > slot_count_ - 1) return CutResult::kOk;
    Grow(write_, held_bytes_, 0);
    std::memcpy(slot(write_), slot(held_from_) + held_at_, held_bytes_);
    fill_ = std::exchange(held_bytes_, 0);
  }
  fill_ += received;
  const size_t h = LayoutHeaderSize(layout);
  for (;;) {
    // A header alone (a record of length 0 included) waits for one more byte, unless the ring
    // cuts a record of length 0 at once.
    if (fill_ < (header_alone_waits_ ? h + 1 : h)) return CutResult::kOk;
    const uint8_t* head = slot(write_);
    const bool v2 = layout == RecordLayout::kV2;
    // Only the three record kinds exist; anything else means the stream lost its framing.
    if (v2 && (head[0] & 0x0F) > 2) return CutResult::kBroken;
    // A record that cannot fit a slot can never be completed.
    const RecordExtent extent = MeasureRecord({head, fill_}, v2, uint32_t(kSlotBytes - h));
    if (extent.status == RecordExtentStatus::Corrupt) return CutResult::kBroken;
    if (extent.status == RecordExtentStatus::NeedMore) {
      // The rest of the record is received straight into its slot.
      Grow(write_, h + extent.payloadLength, fill_);
      return CutResult::kOk;
    }
    const size_t total = extent.total;
    if (hooks.on_record) hooks.on_record({head, size_t(total)});
    sizes_[size_t(write_)] = size_t(total);
    const size_t rest = fill_ - size_t(total);
    const int from = write_;
    write_ = (write_ + 1) % slot_count_;
    fill_ = 0;
    queued_.fetch_add(1, std::memory_order_acq_rel);
    if (rest == 0) return CutResult::kOk;
    // The next slot may still be queued; the remainder moves only once it is free.
    while (Queued() > slot_count_ - 1) {
      if (!hooks.wait_for_room) {
        held_from_ = from;
        held_at_ = total;
        held_bytes_ = rest;
        return CutResult::kOk;
      }
      if (!hooks.wait_for_room()) return CutResult::kStopped;
    }
    Grow(write_, rest, 0);
    std::memcpy(slot(write_), slot(from) + total, rest);
    fill_ = rest;
  }
}

void RecordRing::Consume() {
  read_ = (read_ + 1) % slot_count_;
  queued_.fetch_sub(1, std::memory_order_acq_rel);
}

void RecordRing::Reset() {
  held_bytes_ = 0;
  write_ = 0;
  read_ = 0;
  fill_ = 0;
  queued_.store(0, std::memory_order_release);
}

void RecordRing::Reset(size_t slot_bytes) {
  Reset();
  shrink_mask_ = 0;
  slot_bytes = std::clamp(slot_bytes, kMinSlotBytes, kSlotBytes);
  for (Slot& s : slots_) {
    if (s.capacity == slot_bytes) continue;
    s.bytes.reset(new uint8_t[slot_bytes]);
    s.capacity = slot_bytes;
  }
}

}  // namespace dvr
