// The hand-over between a stream's receiving and its decoding: slots (12 for a live channel, 10
// for a remote file player) that each hold exactly one record of the stream, header first, cut out
// of the bytes as they arrive. A live channel's pump thread does both sides, one after the other
// in each tick; a remote file player receives and decodes on two threads.
// The receiving side only writes the write slot and raises the queued count; the decoding side
// only reads the read slot and lowers it. Records are cut in place: the bytes that follow a
// record move once, to the start of the next slot.
// A slot holds at most 393,216 bytes but starts smaller (sized by the stream's picture size, see
// SlotBytesFor) and grows, on the receiving side, when a record or a remainder needs more room:
// a CIF channel keeps well under a megabyte, and its slots grow when its main stream is shown.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace dvr {

// The record header of a stream: 16 bytes (two-stream tag) or 12 bytes (every other tag).
enum class RecordLayout { kV1, kV2 };

inline constexpr size_t LayoutHeaderSize(RecordLayout layout) { return layout == RecordLayout::kV2 ? 16 : 12; }

class RecordRing {
 public:
  static constexpr int kSlotCount = 12;  // a live channel's slots, and the most a ring has
  static constexpr size_t kSlotBytes = 0x60000;  // 393,216: the largest record with its header
  static constexpr size_t kMinSlotBytes = 16 * 1024;

  // Slots start at kMinSlotBytes.
  RecordRing();
  // Slots start at `initial_slot_bytes` (kMinSlotBytes to kSlotBytes).
  explicit RecordRing(size_t initial_slot_bytes);
  // `slot_count` slots (2 to kSlotCount) that start at `initial_slot_bytes`. With
  // `header_alone_waits` false a record of length 0 is cut as soon as its header is in (a remote
  // file stream, which ends with its last record); otherwise it waits for one more byte.
  RecordRing(size_t initial_slot_bytes, int slot_count, bool header_alone_waits);

  int SlotCount() const { return slot_count_; }

  // A first slot size for a stream of width x height pictures: room for a key record of a
  // picture of that size, so that growing is rare.
  static size_t SlotBytesFor(int width, int height);

  // ---- receiving side ----
  // Room after the bytes already in the write slot (Cut has grown the slot when the record being
  // gathered needs more than it holds).
  // Nothing while a remainder waits for a free slot (see CutHooks::wait_for_room).
  std::span<uint8_t> FreeSpace() {
    if (held_bytes_) return {};
    return {slot(write_) + fill_, slots_[size_t(write_)].capacity - fill_};
  }
  size_t Fill() const { return fill_; }
  // Bytes the slots hold now (for measures and tests).
  size_t Capacity() const;

  enum class CutResult {
    kOk,       // every whole record was queued; the rest waits for more bytes
    kBroken,   // a record that can never fit a slot, or of an unknown kind: the stream is broken
    kStopped,  // the wait for a free slot was given up
  };
  struct CutHooks {
    // Each whole record, as soon as it is cut and before the decoding side can see it.
    std::function<void(std::span<const uint8_t> record)> on_record;
    // Waits (40 ms) while every slot is queued; false to give up. Without it the bytes after
    // the last whole record stay where they are until a slot is free: FreeSpace() is empty and
    // a later Cut(0) moves them on and cuts them.
    std::function<bool()> wait_for_room;
  };
  // Adds `received` bytes just written into FreeSpace() and queues every whole record.
  CutResult Cut(size_t received, RecordLayout layout, const CutHooks& hooks);

  // ---- decoding side ----
  int Queued() const { return queued_.load(std::memory_order_acquire); }
  // The record in the read slot; valid while Queued() > 0.
  std::span<uint8_t> ReadRecord() { return {slot(read_), sizes_[size_t(read_)]}; }
  // Frees the read slot.
  void Consume();

  // Empties the ring; only while neither thread uses it.
  void Reset();
  // Empties the ring and gives every slot `slot_bytes` (kMinSlotBytes to kSlotBytes) for a new
  // stream; only while neither thread uses it.
  void Reset(size_t slot_bytes);

 private:
  struct Slot {
    std::unique_ptr<uint8_t[]> bytes;  // not cleared: only received bytes are ever read
    size_t capacity = 0;
  };
  uint8_t* slot(int i) { return slots_[size_t(i)].bytes.get(); }
  // Gives slot i room for at least `bytes` (at most kSlotBytes), keeping its first `keep` bytes.
  void Grow(int i, size_t bytes, size_t keep);

  int slot_count_ = kSlotCount;
  bool header_alone_waits_ = true;
  std::vector<Slot> slots_;
  std::vector<size_t> sizes_;
  int write_ = 0;
  size_t fill_ = 0;
  // A remainder waiting for a free slot: held_bytes_ bytes at held_at_ in slot held_from_.
  int held_from_ = 0;
  size_t held_at_ = 0;
  size_t held_bytes_ = 0;
  int read_ = 0;
  std::atomic<int> queued_{0};
};

}  // namespace dvr
