// Reading records front to back through the stream's buffer: the same records as the file reader
// finds, across buffer refills, and the same verdicts on damage.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/little_endian.h"
#include "platform/temp_dir.h"
#include "recording/dvr_file_reader.h"
#include "recording/dvr_file_writer.h"
#include "recording/dvr_record_stream.h"

namespace dvr {
namespace {

namespace fs = std::filesystem;
using platform::TempDir;

// Writes records of the given payload sizes; payload bytes follow the record's number.
void WriteFile(const fs::path& path, uint32_t tag, const std::vector<size_t>& sizes) {
  DvrFileHeader head;
  head.width = 352;
  head.height = 288;
  head.tag = tag;
  DvrFileWriter w;
  ASSERT_EQ(w.Create(path, head, DvrFileWriter::CreateMode::Replace), DvrError::None);
  for (size_t i = 0; i < sizes.size(); ++i) {
    DvrRecordHeader h;
    h.flags = i % 3 ? (tag == FORMAT_TAG_V2 ? RECORD_NOT_KEY : 0x10) : 0;
    h.time = uint32_t(40 * i);
    std::vector<uint8_t> payload(sizes[i]);
    for (size_t b = 0; b < payload.size(); ++b) payload[b] = uint8_t(i * 7 + b);
    ASSERT_EQ(w.AppendRecord(h, payload), DvrError::None);
  }
  ASSERT_EQ(w.Finalise(), DvrError::None);
}

struct Walked {
  std::vector<DvrRecordRead> records;
  std::vector<std::vector<uint8_t>> payloads;
  DvrError end = DvrError::None;
  uint64_t end_offset = 0;
};

Walked WithFileReader(const fs::path& path) {
  Walked w;
  DvrFileReader reader;
  EXPECT_EQ(reader.Open(path), DvrError::None);
  for (;;) {
    DvrRecordRead r;
    std::vector<uint8_t> payload;
    w.end_offset = reader.position();
    w.end = reader.ReadRecord(r, payload);
    if (w.end != DvrError::None) return w;
    w.records.push_back(r);
    w.payloads.push_back(std::move(payload));
  }
}

Walked WithStream(DvrRecordStream& stream) {
  Walked w;
  for (;;) {
    DvrRecordRead r;
    std::span<const uint8_t> payload;
    w.end = stream.Next(r, payload);
    if (w.end != DvrError::None) {
      w.end_offset = r.offset;
      return w;
    }
    w.records.push_back(r);
    w.payloads.emplace_back(payload.begin(), payload.end());
  }
}

void ExpectSame(const Walked& stream, const Walked& reference) {
  ASSERT_EQ(stream.records.size(), reference.records.size());
  for (size_t i = 0; i < stream.records.size(); ++i) {
    EXPECT_EQ(stream.records[i].offset, reference.records[i].offset) << i;
    EXPECT_EQ(stream.records[i].header, reference.records[i].header) << i;
    EXPECT_TRUE(stream.payloads[i] == reference.payloads[i]) << i;
  }
  EXPECT_EQ(stream.end, reference.end);
  EXPECT_EQ(stream.end_offset, reference.end_offset);
}

TEST(DvrRecordStreamTest, ReadsWhatTheFileReaderReadsAcrossBufferRefills) {
  // Small and large records mixed so that records straddle every refill of the buffer; V1
  // payloads stop at their 16-bit length.
  for (const uint32_t tag : {uint32_t(FORMAT_TAG_V2), 0u}) {
    SCOPED_TRACE(tag);
    const size_t large = tag == FORMAT_TAG_V2 ? 700'000 : 65'535;
    std::vector<size_t> sizes;
    for (size_t i = 0; i < 120; ++i) sizes.push_back(i % 5 == 4 ? large - i : 1 + i * 131 % 9000);
    // Records longer than a read's worth, where the buffer grows (twice), between smaller ones.
    if (tag == FORMAT_TAG_V2) sizes[60] = 2'500'000, sizes[90] = 4'000'000;
    sizes.push_back(0);  // an empty payload is a record too
    TempDir dir;
    const fs::path path = dir / "r.dvr";
    WriteFile(path, tag, sizes);
    const Walked reference = WithFileReader(path);
    ASSERT_EQ(reference.records.size(), sizes.size());

    DvrRecordStream stream;
    const size_t longest = *std::max_element(sizes.begin(), sizes.end());
    ASSERT_EQ(stream.Open(path, tag == FORMAT_TAG_V2, FirstRecordOffset(tag), uint32_t(longest)), DvrError::None);
    ExpectSame(WithStream(stream), reference);
    EXPECT_EQ(stream.position(), fs::file_size(path));

    // Back to the first record (long gone from the buffer), then to a record still in it.
    ASSERT_EQ(stream.SetPosition(FirstRecordOffset(tag)), DvrError::None);
    ExpectSame(WithStream(stream), reference);
    const DvrRecordRead& last = reference.records.back();
    ASSERT_EQ(stream.SetPosition(reference.records[reference.records.size() - 2].offset), DvrError::None);
    DvrRecordRead r;
    std::span<const uint8_t> payload;
    ASSERT_EQ(stream.Next(r, payload), DvrError::None);
    ASSERT_EQ(stream.Next(r, payload), DvrError::None);
    EXPECT_EQ(r.offset, last.offset);
  }
}

TEST(DvrRecordStreamTest, DamageEndsTheRecordsAtTheDamagedOne) {
  const std::vector<size_t> sizes = {100, 200, 300, 400};
  const uint64_t first = FirstRecordOffset(FORMAT_TAG_V2);
  const uint64_t third = first + 2 * 16 + 100 + 200;
  const uint64_t end = third + 2 * 16 + 300 + 400;
  const struct {
    const char* what;
    uint64_t cut_to;        // file size afterwards (0: not cut)
    uint32_t third_length;  // the third record's length field (0: unchanged)
    size_t whole;           // records read before the verdict
    DvrError verdict;
    uint64_t at;
  } cases[] = {
      {"whole file", 0, 0, 4, DvrError::EndOfRecords, end},
      {"last payload cut", end - 1, 0, 3, DvrError::TruncatedRecord, end - 16 - 400},
      {"cut inside a header", third + 5, 0, 2, DvrError::TruncatedRecord, third},
      {"length above the cap", 0, 4097, 2, DvrError::CorruptRecord, third},
      {"length beyond any record", 0, 0xFFFFFFF0u, 2, DvrError::CorruptRecord, third},
      {"length running past the end", 0, 4000, 2, DvrError::TruncatedRecord, third},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path path = dir / "d.dvr";
    WriteFile(path, FORMAT_TAG_V2, sizes);
    if (c.cut_to) fs::resize_file(path, c.cut_to);
    if (c.third_length) {
      std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
      uint8_t bytes[4];
      StoreU32Le(bytes, c.third_length);
      f.seekp(std::streamoff(third + 4));
      f.write(reinterpret_cast<const char*>(bytes), 4);
    }
    DvrRecordStream stream;
    ASSERT_EQ(stream.Open(path, true, first, 4096), DvrError::None);
    const Walked w = WithStream(stream);
    EXPECT_EQ(w.records.size(), c.whole);
    EXPECT_EQ(w.end, c.verdict);
    EXPECT_EQ(w.end_offset, c.at);
    // The verdict stands: the stream does not move past the damaged record.
    DvrRecordRead r;
    std::span<const uint8_t> payload;
    EXPECT_EQ(stream.Next(r, payload), c.verdict);
    EXPECT_EQ(r.offset, c.at);
    // A damaged record's header is given with the verdict (its length says how it is damaged).
    if (c.third_length) {
      EXPECT_EQ(r.header.length, c.third_length);
    }
  }
}

}  // namespace
}  // namespace dvr
