// Writer round trips and a table of damaged files through the reader.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <vector>

#include "recording/dvr_file_reader.h"
#include "recording/dvr_file_writer.h"
#include "recording/dvr_record_stream.h"
#include "platform/little_endian.h"
#include "platform/temp_dir.h"

namespace dvr {
namespace {

namespace fs = std::filesystem;

using platform::TempDir;

// Only the tag varies between tests, and it selects the format; FirstRecordOffset depends on it,
// as the expectations below show.
DvrFileHeader Head(uint32_t tag) {
  DvrFileHeader h;
  h.width = 352;
  h.height = 288;
  h.tag = tag;
  h.streamId = 7;
  return h;
}

std::vector<uint8_t> Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  // If the file cannot be read, the stream fails and the vector comes back empty.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void Spit(const fs::path& p, const std::vector<uint8_t>& b) {
  // The file is truncated, so a shorter case never keeps the tail of a longer case written earlier
  // to the same path.
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

TEST(DvrFileWriterTest, EmptyFilesHaveHeadAndIndexOnly) {
  TempDir dir;
  // Tag 0 and COMPACT are expected to give an 8028-byte file and V2 a 128028-byte one: the head
  // and index with no records.
  for (uint32_t tag : {uint32_t(FORMAT_TAG_V2), uint32_t(FORMAT_TAG_COMPACT), 0u}) {
    fs::path p = dir / "empty.dvr";
    // Every tag reuses one path, and Create refuses an existing file by default, so the old file
    // is removed first.
    fs::remove(p);
    DvrFileWriter w;
    ASSERT_EQ(w.Create(p, Head(tag)), DvrError::None);
    EXPECT_EQ(w.offset(), FirstRecordOffset(tag));
    ASSERT_EQ(w.Finalise(), DvrError::None);
    EXPECT_EQ(fs::file_size(p), tag == FORMAT_TAG_V2 ? 128028u : 8028u);
    auto bytes = Slurp(p);
    // Finalise sets byte 1 of the head.
    EXPECT_EQ(bytes[1], 1) << "finalised flag";
    DvrFileReader r;
    ASSERT_EQ(r.Open(p), DvrError::None);
    DvrRecordRead rec;
    EXPECT_EQ(r.ReadRecordHeader(rec), DvrError::EndOfRecords);
  }
}

TEST(DvrFileWriterTest, RoundTripOfRecordsIndexAndDuration) {
  TempDir dir;
  // Tag 5 stands for a non-V2 tag: its records come back with v2 false and use 0x10 here in place
  // of RECORD_NOT_KEY.
  for (uint32_t tag : {uint32_t(FORMAT_TAG_V2), 5u}) {
    fs::path p = dir / "rt.dvr";
    fs::remove(p);
    DvrFileWriter w;
    ASSERT_EQ(w.Create(p, Head(tag)), DvrError::None);
    std::vector<std::vector<uint8_t>> payloads;
    for (int i = 0; i < 5; ++i) {
      std::vector<uint8_t> payload(100 + i * 7, uint8_t(i));
      DvrRecordHeader h;
      // Records 0 and 3 are the key records and the only ones given index entries.
      h.flags = i == 0 || i == 3 ? 0 : (tag == FORMAT_TAG_V2 ? RECORD_NOT_KEY : 0x10);
      h.time = uint32_t(i * 40);
      h.dateTime = 0x12345678u + uint32_t(i);
      h.length = 999;  // the writer takes the payload's size
      uint64_t off = 0;
      ASSERT_EQ(w.AppendRecord(h, payload, &off), DvrError::None);
      if (i == 0 || i == 3) {
        EXPECT_TRUE(w.AddIndexEntry(off, h.time));
      }
      // The duration follows the last record's time: 4 * 40 = 160.
      w.SetDuration(h.time);
      payloads.push_back(payload);
    }
    ASSERT_EQ(w.Finalise(), DvrError::None);

    DvrFileReader r;
    ASSERT_EQ(r.Open(p), DvrError::None);
    EXPECT_EQ(r.header().duration, 160u);
    EXPECT_EQ(r.header().finalised, 1);
    EXPECT_EQ(r.header().streamId, 7u);
    EXPECT_EQ(r.index().UsedCount(), 2u);
    // The first indexed record was written right after the head and index, so its offset equals
    // FirstRecordOffset.
    EXPECT_EQ(r.index().entries[0].offset, FirstRecordOffset(tag));
    DvrRecordRead rec;
    std::vector<uint8_t> payload;
    for (int i = 0; i < 5; ++i) {
      ASSERT_EQ(r.ReadRecord(rec, payload), DvrError::None);
      EXPECT_EQ(payload, payloads[size_t(i)]);
      EXPECT_EQ(rec.header.time, uint32_t(i * 40));
      EXPECT_EQ(rec.header.length, payloads[size_t(i)].size());
      EXPECT_EQ(rec.header.v2, tag == FORMAT_TAG_V2);
    }
    EXPECT_EQ(r.ReadRecord(rec, payload), DvrError::EndOfRecords);
    // The index leads back to the fourth record.
    ASSERT_TRUE(r.SeekToTime(5100).has_value());
    ASSERT_EQ(r.ReadRecord(rec, payload), DvrError::None);
    // The fourth record has time 120: the entry at time 0 fails because 0 + 5000 is not above
    // 5100, so the entry at 120 is chosen.
    EXPECT_EQ(rec.header.time, 120u);
  }
}

TEST(DvrFileWriterTest, IndexRefusesAnOffsetItsEntriesCannotHold) {
  // Entries hold 32 bits: an offset of 4 GiB or more cut to 32 bits would send a seek into
  // another record near the start of the file, so it is refused and nothing is stored.
  TempDir dir;
  fs::path p = dir / "big.dvr";
  DvrFileWriter w;
  ASSERT_EQ(w.Create(p, Head(0)), DvrError::None);
  // The largest offset that can be stored; it reads back below as 0xFFFFFFFF.
  EXPECT_TRUE(w.AddIndexEntry(kMaxIndexedOffset, 1));
  EXPECT_FALSE(w.AddIndexEntry(kMaxIndexedOffset + 1, 2));
  // Cut to 32 bits, 4 GiB + 8028 would become 8028, the first record of a tag-0 file.
  EXPECT_FALSE(w.AddIndexEntry((uint64_t(1) << 32) + 8028, 3));
  EXPECT_EQ(w.indexCount(), 1u);
  ASSERT_EQ(w.Finalise(), DvrError::None);
  DvrFileReader r;
  ASSERT_EQ(r.Open(p), DvrError::None);
  EXPECT_EQ(r.index().UsedCount(), 1u);
  EXPECT_EQ(r.index().entries[0], (DvrIndexEntry{0xFFFFFFFFu, 1}));
}

TEST(DvrFileWriterTest, CreateNewKeepsAnExistingFile) {
  TempDir dir;
  fs::path p = dir / "taken.dvr";
  Spit(p, {1, 2, 3});
  DvrFileWriter w;
  // The default mode refuses the existing file and leaves its 3 bytes untouched; Replace then
  // succeeds.
  EXPECT_EQ(w.Create(p, Head(0)), DvrError::AlreadyExists);
  EXPECT_EQ(fs::file_size(p), 3u);
  EXPECT_EQ(w.Create(p, Head(0), DvrFileWriter::CreateMode::Replace), DvrError::None);
}

TEST(DvrFileWriterTest, DestructorFinalisesAndIndexStopsWhenFull) {
  TempDir dir;
  fs::path p = dir / "d.dvr";
  {
    DvrFileWriter w;
    ASSERT_EQ(w.Create(p, Head(0)), DvrError::None);
    // These 1000 entries fill the index, so the 1001st is refused.
    for (uint32_t i = 0; i < 1000; ++i) EXPECT_TRUE(w.AddIndexEntry(8028, i));
    EXPECT_FALSE(w.AddIndexEntry(8028, 1000));
    std::vector<uint8_t> big(70000);
    // 70,000 bytes do not fit a 16-bit length, so nothing is appended and the file keeps only the
    // head and index.
    EXPECT_EQ(w.AppendRecord(DvrRecordHeader{}, big), DvrError::PayloadTooLong);  // V1 lengths are 16-bit
  }
  auto b = Slurp(p);
  // Leaving scope finalised the file: 8028 bytes with the flag set.
  ASSERT_EQ(b.size(), 8028u);
  EXPECT_EQ(b[1], 1);
  // Entries are 8 bytes each from byte 28, offset first and then time, so this reads the last
  // entry's time.
  EXPECT_EQ(LoadU32Le(b.data() + 28 + 999 * 8 + 4), 999u);
}

// A V2 file with two records: a key video record of 64 bytes and an audio block.
std::vector<uint8_t> GoodV2() {
  // 128028 zero bytes form the V2 head and an empty index; the records are appended after them.
  std::vector<uint8_t> f(128028, 0);
  DvrFileHeader h = Head(FORMAT_TAG_V2);
  h.Encode(f.data());
  // The first index entry points at the first record.
  StoreU32Le(f.data() + 28, 128028);
  auto add = [&f](uint8_t flags, uint32_t len) {
    std::vector<uint8_t> r(16 + len, 0xAB);
    // The same len is announced in the header and written as payload, filled with 0xAB.
    DvrRecordHeaderV2{flags, 0, 0, len, 0, 0}.Encode(r.data());
    f.insert(f.end(), r.begin(), r.end());
  };
  add(RECORD_VIDEO, 64);
  add(RECORD_AUDIO, 512);
  return f;
}

TEST(DvrFileReaderTest, DamagedFilesGiveClearErrors) {
  TempDir dir;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    DvrError open;
    int wholeRecords;
    DvrError end;
  };
  std::vector<uint8_t> good = GoodV2();
  std::vector<uint8_t> absurd = good;
  // The first record's length field, at byte 4 of its header, is set far above the cap.
  StoreU32Le(absurd.data() + 128028 + 4, 0xFFFFFFF0u);
  std::vector<uint8_t> runsPast = good;
  // The audio record's length field now announces 513 bytes where only 512 remain.
  StoreU32Le(runsPast.data() + 128028 + 16 + 64 + 4, 513);
  std::vector<uint8_t> halfHeader = good;
  // Five bytes after the last record are fewer than a 16-byte V2 header.
  halfHeader.resize(halfHeader.size() + 5, 0);
  std::vector<uint8_t> v1 = std::vector<uint8_t>(8028, 0);
  Head(0).Encode(v1.data());
  v1.insert(v1.end(), {0x00, 0x00, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3});  // 65,535 announced, 3 there
  const Case cases[] = {
      {"good", good, DvrError::None, 2, DvrError::EndOfRecords},
      {"empty", {}, DvrError::NotARecording, 0, DvrError::NotOpen},
      {"short head", std::vector<uint8_t>(good.begin(), good.begin() + 20), DvrError::NotARecording, 0,
       DvrError::NotOpen},
      {"short index", std::vector<uint8_t>(good.begin(), good.begin() + 9000), DvrError::NotARecording, 0,
       DvrError::NotOpen},
      {"absurd length", absurd, DvrError::None, 0, DvrError::CorruptRecord},
      {"runs past end", runsPast, DvrError::None, 1, DvrError::TruncatedRecord},
      {"truncated payload", std::vector<uint8_t>(good.begin(), good.end() - 1), DvrError::None, 1,
       DvrError::TruncatedRecord},
      {"half a header at the end", halfHeader, DvrError::None, 2, DvrError::TruncatedRecord},
      {"v1 record past end", v1, DvrError::None, 0, DvrError::TruncatedRecord},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path p = dir / "damaged.dvr";
    Spit(p, c.bytes);
    DvrFileReader r;
    ASSERT_EQ(r.Open(p), c.open);
    DvrRecordRead rec;
    std::vector<uint8_t> payload;
    int whole = 0;
    DvrError e;
    while ((e = r.ReadRecord(rec, payload)) == DvrError::None) ++whole;
    EXPECT_EQ(whole, c.wholeRecords);
    EXPECT_EQ(e, c.end);
    // 1024 is above the largest real payload here (512), so only a length taken from a damaged
    // header could push the capacity past it.
    EXPECT_LE(payload.capacity(), 1024u) << "no allocation of an announced length";
  }
  DvrFileReader r;
  EXPECT_EQ(r.Open(dir / "missing.dvr"), DvrError::OpenFailed);
  // A directory exists but is not a regular file.
  EXPECT_EQ(r.Open(dir / "."), DvrError::NotAFile);
}

// A FIFO (or a device) named like a recording is refused at once: neither reader waits for a
// writer to open its other end.
TEST(DvrFileReaderTest, WhatIsNotARegularFileIsRefusedWithoutWaiting) {
  TempDir dir;
  const fs::path fifo = dir / "x.dvr";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::function<DvrError()> opens[] = {
      [&] { return DvrFileReader().Open(fifo); },
      [&] { return DvrRecordStream().Open(fifo, true, FirstRecordOffset(FORMAT_TAG_V2)); },
      [&] { return DvrFileReader().Open("/dev/zero"); },
  };
  for (const auto& open : opens) {
    // Each open runs on its own thread, so an open that blocks shows up as a timeout instead of
    // hanging the test.
    auto result = std::async(std::launch::async, open);
    if (result.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      // Give the stuck open its writer so the test can end, and fail.
      platform::UniqueFd writer(::open(fifo.c_str(), O_RDWR | O_NONBLOCK));
      FAIL() << "the open waited on the FIFO";
    }
    EXPECT_EQ(result.get(), DvrError::NotAFile);
  }
  EXPECT_STREQ(DvrErrorText(DvrError::NotAFile), "cannot open: not a regular file");
}

TEST(DvrFileReaderTest, AudioRuleOfThePlayers) {
  TempDir dir;
  std::vector<uint8_t> f = GoodV2();
  StoreU32Le(f.data() + 128028 + 16 + 64 + 4, 40);  // audio record claims 40 bytes, holds 512
  fs::path p = dir / "a.dvr";
  Spit(p, f);
  DvrFileReader r;
  // With OneBlock the audio record's 512 bytes are read despite the 40 announced, and the walk
  // still ends cleanly after it.
  ASSERT_EQ(r.Open(p, AudioPayloadRule::OneBlock), DvrError::None);
  DvrRecordRead rec;
  std::vector<uint8_t> payload;
  ASSERT_EQ(r.ReadRecord(rec, payload), DvrError::None);
  ASSERT_EQ(r.ReadRecord(rec, payload), DvrError::None);
  EXPECT_EQ(payload.size(), 512u);
  EXPECT_EQ(r.ReadRecord(rec, payload), DvrError::EndOfRecords);
}

TEST(DvrFileReaderTest, AllZeroIndexNeverSeeksIntoTheHead) {
  TempDir dir;
  std::vector<uint8_t> f = GoodV2();
  StoreU32Le(f.data() + 28, 0);
  StoreU32Le(f.data() + 20, 60000);
  fs::path p = dir / "z.dvr";
  Spit(p, f);
  DvrFileReader r;
  ASSERT_EQ(r.Open(p), DvrError::None);
  // The only used entry now has offset 0, before the first record, so it is skipped, nothing is
  // returned and the position stays at 128028.
  EXPECT_FALSE(r.SeekToSlider(0).has_value());
  EXPECT_EQ(r.position(), 128028u);
}

}  // namespace
}  // namespace dvr
