// Cutting recorder streams into records.
#include <gtest/gtest.h>

#include <vector>

#include "recording/record_splitter.h"
#include "platform/little_endian.h"

namespace dvr {
namespace {

// A 16-byte V2 header with the given flags and length, followed by len bytes of fill.
std::vector<uint8_t> RecordV2(uint8_t flags, uint32_t len, uint8_t fill) {
  std::vector<uint8_t> r(16 + len, fill);
  DvrRecordHeaderV2{flags, 0, 0, len, 7, 9}.Encode(r.data());
  return r;
}

TEST(MeasureRecordTest, Cases) {
  auto r = RecordV2(0, 10, 1);
  // 15 bytes fall short of the header. 25 bytes hold the header but only 9 of the 10 payload
  // bytes. Both cases wait for more.
  EXPECT_EQ(MeasureRecord({r.data(), 15}, true).status, RecordExtentStatus::NeedMore);
  EXPECT_EQ(MeasureRecord({r.data(), 25}, true).status, RecordExtentStatus::NeedMore);
  auto whole = MeasureRecord(r, true);
  EXPECT_EQ(whole.status, RecordExtentStatus::Whole);
  // The total is header plus payload: 16 + 10 = 26.
  EXPECT_EQ(whole.total, 26u);
  StoreU32Le(r.data() + 4, kMaxRecordPayload + 1);
  // A length above kMaxRecordPayload is corrupt at once, without waiting for the payload bytes.
  EXPECT_EQ(MeasureRecord(r, true).status, RecordExtentStatus::Corrupt);
  // V1: 16-bit length at offset 2, 12-byte header.
  std::vector<uint8_t> v1(12 + 3, 0);
  StoreU16Le(v1.data() + 2, 3);
  EXPECT_EQ(MeasureRecord(v1, false).total, 15u);
  EXPECT_EQ(MeasureRecord(v1, false).status, RecordExtentStatus::Whole);
}

TEST(RecordStreamSplitterTest, ThreeRecordsInOnePieceAndOneAcrossTwo) {
  RecordStreamSplitter s(true);
  std::vector<uint8_t> bytes;
  for (uint8_t i = 0; i < 3; ++i) {
    auto r = RecordV2(i == 0 ? 0 : RECORD_NOT_KEY, 20u + i, i);
    bytes.insert(bytes.end(), r.begin(), r.end());
  }
  auto fourth = RecordV2(RECORD_AUDIO, 3072, 0x55);
  bytes.insert(bytes.end(), fourth.begin(), fourth.begin() + 100);
  // One piece holds three whole records and the first 100 bytes of a fourth.
  s.Feed(bytes);
  for (uint8_t i = 0; i < 3; ++i) {
    auto r = s.Next();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->payload.size(), 20u + i);
    EXPECT_EQ(r->header.isKey(), i == 0);
  }
  EXPECT_FALSE(s.Next().has_value()) << "the fourth is incomplete";
  s.Feed({fourth.data() + 100, fourth.size() - 100});
  auto r = s.Next();
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->header.type(), RECORD_AUDIO);
  EXPECT_EQ(r->payload.size(), 3072u);
  // Consumed bytes are dropped, so nothing stays buffered once the fourth record is taken.
  EXPECT_EQ(s.buffered(), 0u);
}

TEST(RecordStreamSplitterTest, AbsurdLengthStopsTheStream) {
  RecordStreamSplitter s(true);
  auto r = RecordV2(0, 4, 0);
  StoreU32Le(r.data() + 4, 0xFFFFFFFFu);
  s.Feed(r);
  EXPECT_FALSE(s.Next().has_value());
  // Next returns nothing both for missing bytes and for a bad length; corrupt() tells the two
  // apart.
  EXPECT_TRUE(s.corrupt());
}

}  // namespace
}  // namespace dvr
