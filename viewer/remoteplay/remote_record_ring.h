// The hand-over between a remote file player's receive thread and its decode thread: 10 slots
// that each hold exactly one record of the file stream, header first, cut out of the bytes as they
// arrive. The same rule as the live channel's ring with fewer slots: the receive thread only
// writes the write slot and raises the queued count; the decode thread only reads the read slot
// and lowers it; the bytes after a record move once, to the start of the next slot.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

namespace dvr {

class RemoteRecordRing {
 public:
  static constexpr int kSlotCount = 10;
  static constexpr size_t kSlotBytes = 0x60000;  // 393,216

  RemoteRecordRing();

  // ---- receive thread ----
  std::span<uint8_t> FreeSpace() { return {slot(write_) + fill_, kSlotBytes - fill_}; }

  enum class CutResult { kOk, kBroken, kStopped };
  struct CutHooks {
    // Each whole record, as soon as it is cut and before the decode thread can see it.
    std::function<void(std::span<const uint8_t> record)> on_record;
    // Waits (40 ms) while every slot is queued; false to give up.
    std::function<bool()> wait_for_room;
  };
  // Adds `received` bytes just written into FreeSpace() and queues every whole record.
  // `v2`: 16-byte record headers, else 12-byte ones.
  CutResult Cut(size_t received, bool v2, const CutHooks& hooks);

  // ---- decode thread ----
  int Queued() const { return queued_.load(std::memory_order_acquire); }
  std::span<uint8_t> ReadRecord() { return {slot(read_), sizes_[size_t(read_)]}; }
  void Consume();

  // Empties the ring; only while neither thread uses it.
  void Reset();

 private:
  uint8_t* slot(int i) { return storage_.get() + size_t(i) * kSlotBytes; }

  std::unique_ptr<uint8_t[]> storage_;
  std::array<size_t, kSlotCount> sizes_{};
  int write_ = 0;
  size_t fill_ = 0;
  int read_ = 0;
  std::atomic<int> queued_{0};
};

}  // namespace dvr
