// Byte layouts of the head, the index and both record headers, and PackedDateTime.
#include <gtest/gtest.h>

#include <vector>

#include "recording/dvr_format.h"
#include "recording/packed_date_time.h"

namespace dvr {
namespace {

// Each field gets a distinct value, so a field written at the wrong offset or width shows up as a
// byte mismatch. The head is 28 bytes.
TEST(DvrFileHeaderTest, EncodesEveryFieldAtItsOffset) {
  DvrFileHeader h;
  h.recorderByte0 = 0xA1;
  h.finalised = 1;
  h.recorderByte2 = 0xA2;
  h.mainStream1080 = 1;
  h.recorderWord4 = 0x04030201;
  h.width = 352;
  h.height = 288;
  h.streamId = 0x11223344;
  h.duration = 3600000;
  h.tag = FORMAT_TAG_V2;
  // Multi-byte fields are little-endian: width 352 (0x160) is 60 01 00 00, height 288 (0x120) is
  // 20 01 00 00, and duration 3600000 (0x36EE80) is 80 EE 36 00.
  const std::vector<uint8_t> expect = {0xA1, 0x01, 0xA2, 0x01, 0x01, 0x02, 0x03, 0x04, 0x60, 0x01,
                                       0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x44, 0x33, 0x22, 0x11,
                                       0x80, 0xEE, 0x36, 0x00, 0xD2, 0x04, 0x00, 0x00};
  auto bytes = h.Bytes();
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), expect);
  // Decoding the expected bytes must give the same struct back, so Bytes and Decode agree field
  // for field.
  EXPECT_EQ(DvrFileHeader::Decode(expect.data()), h);
  EXPECT_TRUE(h.isV2());
}

TEST(DvrFormatTagTest, LayoutFollowsTheTag) {
  // The first record follows the 28-byte head and the index of 8-byte entries: 28 + 16000 × 8 =
  // 128028 for V2, and 28 + 1000 × 8 = 8028 for the compact layout, which tag 0 also gets.
  EXPECT_EQ(FirstRecordOffset(FORMAT_TAG_V2), 128028u);
  EXPECT_EQ(FirstRecordOffset(FORMAT_TAG_COMPACT), 8028u);
  EXPECT_EQ(FirstRecordOffset(0), 8028u);
  EXPECT_EQ(RecordHeaderSize(FORMAT_TAG_V2), 16u);
  EXPECT_EQ(RecordHeaderSize(7), 12u);
  EXPECT_EQ(IndexEntryCount(FORMAT_TAG_V2), 16000u);
  EXPECT_EQ(IndexEntryCount(FORMAT_TAG_COMPACT), 1000u);
}

TEST(DvrRecordHeaderV2Test, EncodesEveryFieldAtItsOffset) {
  DvrRecordHeaderV2 h{0xF2, 0x01, 0xBEEF, 0x00012345, 40, 0x87654321};
  std::vector<uint8_t> b(16);
  h.Encode(b.data());
  // The 16-byte V2 header is the flags, a byte, a 16-bit field, the 32-bit length 0x12345 at
  // offset 4, time 40 at offset 8, and a 32-bit field at offset 12.
  const std::vector<uint8_t> expect = {0xF2, 0x01, 0xEF, 0xBE, 0x45, 0x23, 0x01, 0x00,
                                       0x28, 0x00, 0x00, 0x00, 0x21, 0x43, 0x65, 0x87};
  EXPECT_EQ(b, expect);
  EXPECT_EQ(DvrRecordHeaderV2::Decode(b.data()), h);
  // Flags 0xF2 has 2 in its low bits, so the type is RECORD_SUB_VIDEO, and bit 7 set, so the
  // record is not a key record.
  EXPECT_EQ(h.type(), RECORD_SUB_VIDEO);
  EXPECT_FALSE(h.isKey());
  // setType rewrites only the low type bits: RECORD_VIDEO turns 0xF2 into 0xF0.
  h.setType(RECORD_VIDEO);
  EXPECT_EQ(h.flags, 0xF0);  // bits 4-7 carried unchanged
}

TEST(DvrRecordHeaderV1Test, EncodesEveryFieldAtItsOffset) {
  DvrRecordHeaderV1 h{0x10, 0x77, 0xABCD, 1000, 0x01020304};
  std::vector<uint8_t> b(12);
  h.Encode(b.data());
  // The 12-byte V1 header keeps its 16-bit length 0xABCD at offset 2. The value 1000 (0x3E8) is
  // stored as E8 03 00 00 at offset 4.
  const std::vector<uint8_t> expect = {0x10, 0x77, 0xCD, 0xAB, 0xE8, 0x03, 0x00, 0x00, 0x04, 0x03, 0x02, 0x01};
  EXPECT_EQ(b, expect);
  EXPECT_EQ(DvrRecordHeaderV1::Decode(b.data()), h);
  // In V1, bit 4 (flags 0x10) makes the record non-key, and the type stays video.
  EXPECT_FALSE(h.isKey());
  EXPECT_FALSE(h.isAudio());
}

// In V2 the low flag bits give the type, and a record is key unless bit 7 is set. In V1, bit 4
// marks non-key, and flags 0x0E still count as video.
TEST(DvrRecordHeaderTest, KeyAndTypeRulesOfBothLayouts) {
  struct Case {
    bool v2;
    uint8_t flags;
    DvrRecordType type;
    bool key;
  } cases[] = {
      {true, 0x00, RECORD_VIDEO, true},      {true, 0x80, RECORD_VIDEO, false},
      {true, 0x01, RECORD_AUDIO, true},      {true, 0x82, RECORD_SUB_VIDEO, false},
      {true, 0x72, RECORD_SUB_VIDEO, true},  // bits 4-6 do not make a record non-key
      {false, 0x00, RECORD_VIDEO, true},     {false, 0x01, RECORD_AUDIO, true},  // V1 audio counts as key
      {false, 0x10, RECORD_VIDEO, false},    {false, 0x0E, RECORD_VIDEO, true},
  };
  for (const Case& c : cases) {
    DvrRecordHeader h;
    h.v2 = c.v2;
    h.flags = c.flags;
    EXPECT_EQ(h.type(), c.type) << int(c.flags) << " v2=" << c.v2;
    EXPECT_EQ(h.isKey(), c.key) << int(c.flags) << " v2=" << c.v2;
    // Through the exact layouts and back without loss.
    std::vector<uint8_t> b(h.headerSize());
    // headerSize gives 16 or 12 bytes according to v2, so the buffer fits whichever layout Encode
    // writes.
    h.Encode(b.data());
    EXPECT_EQ(DvrRecordHeader::Decode(b.data(), c.v2), h);
  }
}

TEST(DvrIndexTableTest, EncodesEntriesAndCountsTheUsedOnes) {
  // Tag 0 gives the compact 1000-entry index, with no entry used yet.
  DvrIndexTable t = DvrIndexTable::ForTag(0);
  ASSERT_EQ(t.entries.size(), 1000u);
  EXPECT_EQ(t.UsedCount(), 0u);
  t.entries[0] = {8028, 0};
  t.entries[1] = {9000, 0x01020304};
  std::vector<uint8_t> b(t.byteSize());
  t.Encode(b.data());
  // Entry 0's offset 8028 (0x1F5C) sits little-endian in bytes 0-1. Entry 1 starts at byte 8, so
  // its time 0x01020304 fills bytes 12-15.
  EXPECT_EQ(b[0], 0x5C);
  EXPECT_EQ(b[1], 0x1F);
  EXPECT_EQ(b[12], 0x04);
  EXPECT_EQ(b[15], 0x01);
  EXPECT_EQ(DvrIndexTable::Decode(b.data(), 1000).entries, t.entries);
  // Entry 0 counts as used even though its time is 0.
  EXPECT_EQ(t.UsedCount(), 2u);
}

// 1024 four-bit codes share 512 bytes, two to a byte.
TEST(DvrAudioBlockTest, LowNibbleFirst) {
  DvrAudioBlock a;
  a.SetCode(0, 0x3);
  a.SetCode(1, 0xC);
  a.SetCode(1023, 0x5);
  // Even codes take the low nibble and odd codes the high one: codes 0 (0x3) and 1 (0xC) make byte
  // 0xC3, and code 1023 is the high nibble of byte 511.
  EXPECT_EQ(a.bytes[0], 0xC3);
  EXPECT_EQ(a.bytes[511], 0x50);
  EXPECT_EQ(a.Code(0), 0x3);
  EXPECT_EQ(a.Code(1), 0xC);
  EXPECT_EQ(a.Code(1023), 0x5);
}

// One set bit per case locates each field: year is bits 0-5, month 6-9, day 10-14, hour 15-19,
// minute 20-25 and second 26-31. The struct lists its fields in that order.
TEST(PackedDateTimeTest, SingleBitsLandInTheirFields) {
  EXPECT_EQ(PackedDateTime::Decode(1u << 26), (PackedDateTime{0, 0, 0, 0, 0, 1}));
  EXPECT_EQ(PackedDateTime::Decode(1u << 6), (PackedDateTime{0, 1, 0, 0, 0, 0}));
  EXPECT_EQ(PackedDateTime::Decode(1u << 10).day, 1u);
  EXPECT_EQ(PackedDateTime::Decode(1u << 15).hour, 1u);
  EXPECT_EQ(PackedDateTime::Decode(1u << 20).minute, 1u);
  EXPECT_EQ(PackedDateTime::Decode(1u).year, 1u);
  // With every bit set, each field holds the largest value its width allows.
  EXPECT_EQ(PackedDateTime::Decode(0xFFFFFFFFu), (PackedDateTime{63, 15, 31, 31, 63, 63}));
}

TEST(PackedDateTimeTest, RoundTripAndText) {
  PackedDateTime t{24, 12, 31, 23, 59, 58};
  EXPECT_EQ(PackedDateTime::Decode(t.Encode()), t);
  // Text writes yy-mm-dd hh:mm:ss.
  EXPECT_EQ(t.Text(), "24-12-31 23:59:58");
}

}  // namespace
}  // namespace dvr
