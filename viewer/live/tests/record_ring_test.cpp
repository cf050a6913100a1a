#include "viewer/live/record_ring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace dvr {
namespace {

std::vector<uint8_t> V2Record(uint8_t kind, uint32_t length, uint8_t fill) {
  std::vector<uint8_t> r(16 + length, fill);
  std::memset(r.data(), 0, 16);
  r[0] = kind;
  r[4] = uint8_t(length);
  r[5] = uint8_t(length >> 8);
  r[6] = uint8_t(length >> 16);
  r[7] = uint8_t(length >> 24);
  return r;
}

std::vector<uint8_t> V1Record(uint8_t flags, uint16_t length, uint8_t fill) {
  std::vector<uint8_t> r(12 + length, fill);
  std::memset(r.data(), 0, 12);
  r[0] = flags;
  r[2] = uint8_t(length);
  r[3] = uint8_t(length >> 8);
  return r;
}

// Feeds bytes to the ring in chunks of the given sizes, as receives would.
struct Feeder {
  RecordRing ring;
  std::vector<std::vector<uint8_t>> seen;
  RecordRing::CutHooks hooks{[this](std::span<const uint8_t> r) { seen.emplace_back(r.begin(), r.end()); },
                             [] { return false; }};

  RecordRing::CutResult Feed(const std::vector<uint8_t>& bytes, size_t chunk, RecordLayout layout) {
    RecordRing::CutResult result = RecordRing::CutResult::kOk;
    for (size_t at = 0; at < bytes.size() && result == RecordRing::CutResult::kOk;) {
      auto room = ring.FreeSpace();
      size_t n = std::min({chunk, bytes.size() - at, room.size()});
      std::memcpy(room.data(), bytes.data() + at, n);
      at += n;
      result = ring.Cut(n, layout, hooks);
    }
    return result;
  }
};

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(RecordRing, ThreeRecordsInOneReceiveFillThreeSlots) {
  Feeder f;
  auto a = V2Record(2, 100, 0xA1), b = V2Record(1, 3072, 0xB2), c = V2Record(0x80, 7, 0xC3);
  auto bytes = Concat({a, b, c, {0x02}});  // one byte of a fourth record
  EXPECT_EQ(f.Feed(bytes, bytes.size(), RecordLayout::kV2), RecordRing::CutResult::kOk);
  EXPECT_EQ(f.ring.Queued(), 3);
  for (const auto& want : {a, b, c}) {
    auto r = f.ring.ReadRecord();
    EXPECT_EQ(std::vector<uint8_t>(r.begin(), r.end()), want);
    f.ring.Consume();
  }
  EXPECT_EQ(f.ring.Fill(), 1u);
  EXPECT_EQ(f.seen.size(), 3u);
}

TEST(RecordRing, RecordsAreQueuedOnlyWhenTheirLastByteArrives) {
  // Chunk sizes: across two receives, one byte at a time.
  for (size_t chunk : {size_t(1), size_t(7), size_t(100), size_t(4096)}) {
    Feeder f;
    auto a = V1Record(0x00, 300, 0x11), b = V1Record(0x01, 3072, 0x22), c = V1Record(0x20, 1, 0x33);
    auto bytes = Concat({a, b, c});
    // Everything but the last byte: a and b queued, c not yet.
    std::vector<uint8_t> head(bytes.begin(), bytes.end() - 1);
    EXPECT_EQ(f.Feed(head, chunk, RecordLayout::kV1), RecordRing::CutResult::kOk);
    EXPECT_EQ(f.ring.Queued(), 2) << chunk;
    // Then the last byte and one of the next header: c is queued.
    EXPECT_EQ(f.Feed({bytes.back(), 0x00}, chunk, RecordLayout::kV1), RecordRing::CutResult::kOk);
    EXPECT_EQ(f.ring.Queued(), 3) << chunk;
    for (const auto& want : {a, b, c}) {
      auto r = f.ring.ReadRecord();
      EXPECT_EQ(std::vector<uint8_t>(r.begin(), r.end()), want) << chunk;
      f.ring.Consume();
    }
  }
}

TEST(RecordRing, ZeroLengthRecordWaitsForOneMoreByte) {
  Feeder f;
  auto empty = V2Record(2, 0, 0);
  EXPECT_EQ(f.Feed(empty, 16, RecordLayout::kV2), RecordRing::CutResult::kOk);
  EXPECT_EQ(f.ring.Queued(), 0);
  EXPECT_EQ(f.Feed({0x02}, 1, RecordLayout::kV2), RecordRing::CutResult::kOk);
  EXPECT_EQ(f.ring.Queued(), 1);
  EXPECT_EQ(f.ring.ReadRecord().size(), 16u);
  EXPECT_EQ(f.ring.Fill(), 1u);
}

TEST(RecordRing, AbsurdLengthOrUnknownKindIsABrokenStream) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    RecordLayout layout;
  } cases[] = {
      {"length past a slot", V2Record(2, 0, 0), RecordLayout::kV2},
      {"length 0xFFFFFFFF", V2Record(2, 0, 0), RecordLayout::kV2},
      {"unknown kind", V2Record(5, 10, 0), RecordLayout::kV2},
  };
  cases[0].bytes[4] = 0xF1, cases[0].bytes[5] = 0xFF, cases[0].bytes[6] = 0x05;  // 0x5FFF1 + 16 > slot
  std::memset(&cases[1].bytes[4], 0xFF, 4);
  for (auto& c : cases) {
    c.bytes.push_back(0);
    Feeder f;
    EXPECT_EQ(f.Feed(c.bytes, c.bytes.size(), c.layout), RecordRing::CutResult::kBroken) << c.name;
    EXPECT_EQ(f.ring.Queued(), 0) << c.name;
  }
  // The largest record that fits a slot exactly is accepted.
  Feeder f;
  auto big = V2Record(2, uint32_t(RecordRing::kSlotBytes - 16), 0x5A);
  big.push_back(2);
  EXPECT_EQ(f.Feed(big, 65536, RecordLayout::kV2), RecordRing::CutResult::kOk);
  EXPECT_EQ(f.ring.Queued(), 1);
}

TEST(RecordRing, SlotsStartAtTheStreamsSizeAndGrowForLargerRecords) {
  Feeder f;
  f.ring.Reset(RecordRing::SlotBytesFor(352, 288));
  // A CIF stream keeps its twelve slots under a megabyte.
  EXPECT_LT(f.ring.Capacity(), size_t(1) << 20);
  EXPECT_GE(f.ring.Capacity(), 12 * RecordRing::SlotBytesFor(352, 288));
  // A main-stream key record larger than a slot, between small ones, all in one receive: the
  // remainder moves whole into the next slot, which grows, and so does the slot it is cut in.
  auto small1 = V2Record(2, 100, 0x11), big = V2Record(0, 300000, 0x22), small2 = V2Record(2, 60000, 0x33);
  auto bytes = Concat({small1, big, small2, {2}});
  EXPECT_EQ(f.Feed(bytes, bytes.size(), RecordLayout::kV2), RecordRing::CutResult::kOk);
  ASSERT_EQ(f.seen.size(), 3u);
  EXPECT_EQ(f.seen[0], small1);
  EXPECT_EQ(f.seen[1], big);
  EXPECT_EQ(f.seen[2], small2);
  for (const auto& want : {small1, big, small2}) {
    ASSERT_GT(f.ring.Queued(), 0);
    auto r = f.ring.ReadRecord();
    EXPECT_TRUE(std::equal(r.begin(), r.end(), want.begin(), want.end()));
    f.ring.Consume();
  }
}

// Once the main stream's large records stop, grown slots go back to the stream's size, each only
// when it is next written empty: a slot still holding a queued record keeps it whole.
TEST(RecordRing, GrownSlotsShrinkBackWhenTheyAreNextWrittenEmpty) {
  Feeder f;
  const size_t base = RecordRing::SlotBytesFor(432, 240);
  f.ring.Reset(base);
  auto big = V2Record(0, 300000, 0x22);
  std::vector<uint8_t> bytes = big;
  for (int i = 1; i < RecordRing::kSlotCount; ++i) bytes = Concat({bytes, V2Record(2, 100, uint8_t(i))});
  ASSERT_EQ(f.Feed(bytes, bytes.size(), RecordLayout::kV2), RecordRing::CutResult::kOk);
  ASSERT_EQ(f.ring.Queued(), RecordRing::kSlotCount);
  EXPECT_GT(f.ring.Capacity(), 12 * base);
  f.ring.ShrinkSlots(base);
  f.ring.FreeSpace();  // every slot queued: the write slot is the big record's
  auto r = f.ring.ReadRecord();
  EXPECT_TRUE(std::equal(r.begin(), r.end(), big.begin(), big.end()));
  while (f.ring.Queued() > 0) f.ring.Consume();
  // The next record is written into the big record's slot, now free.
  const auto sub = V2Record(2, 100, 0x33);
  ASSERT_EQ(f.Feed(sub, sub.size(), RecordLayout::kV2), RecordRing::CutResult::kOk);
  EXPECT_EQ(f.ring.Capacity(), 12 * base);
  r = f.ring.ReadRecord();
  EXPECT_TRUE(std::equal(r.begin(), r.end(), sub.begin(), sub.end()));
}

TEST(RecordRing, RemainderWaitsWhileEveryOtherSlotIsQueued) {
  Feeder f;
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 13; ++i) {
    auto r = V2Record(2, 10, uint8_t(i));
    bytes.insert(bytes.end(), r.begin(), r.end());
  }
  int waits = 0;
  f.hooks.wait_for_room = [&] {
    ++waits;
    return false;  // stop at the first wait
  };
  auto room = f.ring.FreeSpace();
  std::memcpy(room.data(), bytes.data(), bytes.size());
  EXPECT_EQ(f.ring.Cut(bytes.size(), RecordLayout::kV2, f.hooks), RecordRing::CutResult::kStopped);
  EXPECT_EQ(f.ring.Queued(), 12);
  EXPECT_EQ(waits, 1);
}

// Without a wait (a thread that also empties the ring) the bytes after the twelfth record stay
// put: nothing more is received until a slot is free, and Cut(0) then cuts them.
TEST(RecordRing, RemainderWithoutAWaitIsHeldUntilASlotIsFree) {
  RecordRing ring;
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 14; ++i) {
    auto r = V2Record(2, 10, uint8_t(i));
    bytes.insert(bytes.end(), r.begin(), r.end());
  }
  const RecordRing::CutHooks hooks{nullptr, nullptr};
  std::memcpy(ring.FreeSpace().data(), bytes.data(), bytes.size());
  EXPECT_EQ(ring.Cut(bytes.size(), RecordLayout::kV2, hooks), RecordRing::CutResult::kOk);
  EXPECT_EQ(ring.Queued(), 12);
  EXPECT_TRUE(ring.FreeSpace().empty());
  EXPECT_EQ(ring.Cut(0, RecordLayout::kV2, hooks), RecordRing::CutResult::kOk);  // still no room
  EXPECT_EQ(ring.Queued(), 12);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(ring.ReadRecord()[16], i);
    ring.Consume();
  }
  // Both records that waited are cut, in order.
  EXPECT_EQ(ring.Cut(0, RecordLayout::kV2, hooks), RecordRing::CutResult::kOk);
  EXPECT_EQ(ring.Queued(), 12);
  EXPECT_FALSE(ring.FreeSpace().empty());
  for (int i = 2; i < 14; ++i) {
    EXPECT_EQ(ring.ReadRecord()[16], i);
    ring.Consume();
  }
}

// A stream that breaks while the bytes after the twelfth record wait for a free slot: the next
// stream, with smaller slots, starts with its own first record, not the old remainder.
TEST(RecordRing, ResetDropsARemainderHeldForAFreeSlot) {
  RecordRing ring(RecordRing::kSlotBytes);
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 13; ++i) {
    auto r = V2Record(2, 20000, uint8_t(i));
    bytes.insert(bytes.end(), r.begin(), r.end());
  }
  const RecordRing::CutHooks hooks{nullptr, nullptr};
  std::memcpy(ring.FreeSpace().data(), bytes.data(), bytes.size());
  ASSERT_EQ(ring.Cut(bytes.size(), RecordLayout::kV2, hooks), RecordRing::CutResult::kOk);
  ASSERT_EQ(ring.Queued(), 12);
  ASSERT_TRUE(ring.FreeSpace().empty());  // the thirteenth record is held

  ring.Reset();
  ring.Reset(RecordRing::kMinSlotBytes);
  const auto first = V2Record(1, 100, 0xA5);
  auto room = ring.FreeSpace();
  ASSERT_GE(room.size(), first.size());
  std::memcpy(room.data(), first.data(), first.size());
  ASSERT_EQ(ring.Cut(first.size(), RecordLayout::kV2, hooks), RecordRing::CutResult::kOk);
  ASSERT_EQ(ring.Queued(), 1);
  const auto r = ring.ReadRecord();
  EXPECT_TRUE(std::equal(r.begin(), r.end(), first.begin(), first.end()));
}

// The remote file player's ring: 10 full-size slots, and a record of length 0 is cut as soon as
// its header is in, since nothing follows the last record of a file stream.
TEST(RecordRing, FileStreamRingHasTenFullSlotsAndCutsAHeaderAlone) {
  RecordRing ring(RecordRing::kSlotBytes, 10, false);
  EXPECT_EQ(ring.SlotCount(), 10);
  EXPECT_EQ(ring.Capacity(), 10 * RecordRing::kSlotBytes);
  EXPECT_EQ(ring.FreeSpace().size(), RecordRing::kSlotBytes);
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 11; ++i) {
    auto r = V1Record(0x00, i == 0 ? 0 : 10, uint8_t(i));
    bytes.insert(bytes.end(), r.begin(), r.end());
  }
  std::vector<size_t> seen;
  int waits = 0;
  const RecordRing::CutHooks hooks{[&](std::span<const uint8_t> r) { seen.push_back(r.size()); },
                                   [&] {
                                     ++waits;
                                     return false;
                                   }};
  // The header of the empty record alone is a whole record.
  std::memcpy(ring.FreeSpace().data(), bytes.data(), 12);
  EXPECT_EQ(ring.Cut(12, RecordLayout::kV1, hooks), RecordRing::CutResult::kOk);
  EXPECT_EQ(ring.Queued(), 1);
  EXPECT_EQ(ring.ReadRecord().size(), 12u);
  // Ten queued fill the ring: the eleventh record's bytes wait for room.
  std::memcpy(ring.FreeSpace().data(), bytes.data() + 12, bytes.size() - 12);
  EXPECT_EQ(ring.Cut(bytes.size() - 12, RecordLayout::kV1, hooks), RecordRing::CutResult::kStopped);
  EXPECT_EQ(ring.Queued(), 10);
  EXPECT_EQ(waits, 1);
  EXPECT_EQ(seen.size(), 10u);
  ring.Consume();
  EXPECT_EQ(ring.ReadRecord()[4 + 8], 1);  // records keep their order across the slots
}

TEST(RecordRing, ProducerAndConsumerThreadsSeeEveryRecordInOrder) {
  RecordRing ring;
  constexpr int kRecords = 2000;
  std::atomic<bool> done{false};
  std::vector<int> got;
  std::thread consumer([&] {
    while (int(got.size()) < kRecords) {
      if (ring.Queued() == 0) {
        std::this_thread::yield();
        continue;
      }
      auto r = ring.ReadRecord();
      got.push_back(int(r[16]) | (int(r[17]) << 8));
      ring.Consume();
    }
    done = true;
  });
  RecordRing::CutHooks hooks{nullptr, [] {
                               std::this_thread::yield();
                               return true;
                             }};
  for (int i = 0; i < kRecords; ++i) {
    auto r = V2Record(2, 2 + uint32_t(i % 50), 0);
    r[16] = uint8_t(i), r[17] = uint8_t(i >> 8);
    for (size_t at = 0; at < r.size();) {
      while (ring.Queued() == RecordRing::kSlotCount) std::this_thread::yield();
      auto room = ring.FreeSpace();
      size_t n = std::min<size_t>({room.size(), r.size() - at, size_t(5 + i % 23)});
      std::memcpy(room.data(), r.data() + at, n);
      at += n;
      ASSERT_EQ(ring.Cut(n, RecordLayout::kV2, hooks), RecordRing::CutResult::kOk);
    }
  }
  // One more byte lets the last record go.
  while (ring.Queued() == RecordRing::kSlotCount) std::this_thread::yield();
  ring.FreeSpace()[0] = 2;
  ring.Cut(1, RecordLayout::kV2, hooks);
  consumer.join();
  ASSERT_EQ(got.size(), size_t(kRecords));
  for (int i = 0; i < kRecords; ++i) ASSERT_EQ(got[size_t(i)], i);
}

}  // namespace
}  // namespace dvr
