#include "viewer/live/live_recorder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/file_size_limit.h"
#include "recording/dvr_file_reader.h"
#include "viewer/live/tests/live_test_support.h"

namespace dvr {
namespace {

using namespace dvr::testing_live;
namespace fs = std::filesystem;

struct ReadBack {
  DvrFileHeader head;
  std::vector<DvrIndexEntry> index;  // used entries
  std::vector<DvrRecordRead> records;
  std::vector<std::vector<uint8_t>> payloads;
  uint64_t size = 0;
};

ReadBack Read(const fs::path& path) {
  ReadBack r;
  DvrFileReader reader;
  EXPECT_EQ(reader.Open(path), DvrError::None) << path;
  if (!reader.isOpen()) return r;
  r.head = reader.header();
  const auto& entries = reader.index().entries;
  r.index.assign(entries.begin(), entries.begin() + std::ptrdiff_t(reader.index().UsedCount()));
  r.size = reader.fileSize();
  reader.SetPosition(reader.firstRecordOffset());
  for (;;) {
    DvrRecordRead rec;
    std::vector<uint8_t> payload;
    DvrError e = reader.ReadRecord(rec, payload);
    if (e == DvrError::EndOfRecords) break;
    EXPECT_EQ(e, DvrError::None) << path;
    if (e != DvrError::None) break;
    r.records.push_back(rec);
    r.payloads.push_back(std::move(payload));
  }
  return r;
}

class LiveRecorderTest : public ::testing::Test {
 protected:
  void SetUp() override { clock_.SetLocal({2010, 5, 7, 10, 37, 12}); }

  std::unique_ptr<LiveRecorder> MakeRecorder(uint64_t max_record_start = kMaxIndexedOffset) {
    return std::make_unique<LiveRecorder>(LiveRecorder::Place{'C', "10.0.0.5", 3}, clock_,
                                          [this](const ChannelNotice& n) { reports_.push_back(n.text); }, max_record_start);
  }
  static DvrFileHeader HeadOf(uint32_t tag) {
    auto b = Head(tag, 352, 288, 9);
    return DvrFileHeader::Decode(b.data());
  }
  fs::path Folder() const { return scratch_ / "data" / "C" / "DVR" / "ksv_video" / "10.0.0.5" / "10-05-07" / "camera 03"; }

  ScratchFolders scratch_;
  SettableClock clock_;
  std::vector<std::string> reports_;
};

TEST_F(LiveRecorderTest, TwoStreamFileHoldsSubVideoAsTypeZeroAndAudioInBlocks) {
  auto rec = MakeRecorder();
  rec->Start(HeadOf(FORMAT_TAG_V2));
  const fs::path path = rec->CurrentPath();
  EXPECT_EQ(path, Folder() / "10-05-07-10-37-03.dvr");
  EXPECT_EQ(path.filename().string().size(), 21u);
  rec->Write(Record(true, RECORD_SUB_VIDEO, 100, 1, 5000, 0x1234));           // key
  rec->Write(Record(true, RECORD_VIDEO, 200, 2, 5002));                       // main stream: not written
  std::vector<uint8_t> audio = Record(true, RECORD_AUDIO, 3072, 0, 5003);
  for (size_t i = 0; i < 3072; ++i) audio[16 + i] = uint8_t(i / 512 + 1);
  rec->Write(audio);
  rec->Write(Record(true, RECORD_SUB_VIDEO | RECORD_NOT_KEY | 0x30, 50, 3, 5004));
  rec->Write(Record(true, RECORD_AUDIO, 1100, 7, 5005));  // two whole blocks
  rec->Close();

  ReadBack r = Read(path);
  EXPECT_EQ(r.head.finalised, 1);
  EXPECT_EQ(r.head.tag, uint32_t(FORMAT_TAG_V2));
  EXPECT_EQ(r.head.streamId, 9u);
  ASSERT_EQ(r.records.size(), 1u + 6u + 1u + 2u);
  EXPECT_EQ(r.records[0].offset, 128028u);
  EXPECT_EQ(r.records[0].header.type(), RECORD_VIDEO);
  EXPECT_EQ(r.records[0].header.time, 0u);  // rebased to the file's first video record
  EXPECT_EQ(r.records[0].header.dateTime, 0x1234u);
  for (int i = 0; i < 6; ++i) {
    const auto& a = r.records[size_t(1 + i)];
    EXPECT_EQ(a.header.type(), RECORD_AUDIO);
    EXPECT_EQ(a.header.length, 512u);
    EXPECT_EQ(a.header.time, 30u);  // in the unit and base of the pictures: (5003 - 5000) x 10 ms
    EXPECT_EQ(r.payloads[size_t(1 + i)], std::vector<uint8_t>(512, uint8_t(i + 1)));
  }
  const auto& v = r.records[7].header;
  EXPECT_EQ(v.flags, RECORD_NOT_KEY | 0x30);  // kind 0, the other bits kept
  EXPECT_EQ(v.time, 40u);                    // (5004 - 5000) x 10 ms
  EXPECT_EQ(r.head.duration, 40u);
  ASSERT_EQ(r.index.size(), 1u);
  EXPECT_EQ(r.index[0], (DvrIndexEntry{128028, 0}));
}

TEST_F(LiveRecorderTest, IndexStopsAtItsCapButRecordsAreStillWritten) {
  for (uint32_t tag : {0u, uint32_t(FORMAT_TAG_V2)}) {
    auto rec = MakeRecorder();
    rec->Start(HeadOf(tag));
    const bool v2 = tag == FORMAT_TAG_V2;
    const size_t cap = v2 ? 16000 : 1000;
    for (uint32_t i = 0; i < cap + 5; ++i) rec->Write(Record(v2, v2 ? RECORD_SUB_VIDEO : 0, 4, 1, i * 4));
    const fs::path path = rec->CurrentPath();
    rec->Close();
    ReadBack r = Read(path);
    EXPECT_EQ(r.records.size(), cap + 5) << tag;
    EXPECT_EQ(r.index.size(), cap) << tag;
    // Start the next round in a fresh minute.
    clock_.SetLocal({2010, 5, 7, 10, 38, 0});
  }
}

// A file ends before its index would have to hold an offset past 32 bits. The limit is made small
// here so that no test writes 4 GiB; the rule is the same at the real limit.
TEST_F(LiveRecorderTest, FileEndsBeforeARecordWouldBeginPastWhatItsIndexCanAddress) {
  struct Case {
    uint32_t tag;
    int gop;          // a key picture every `gop` pictures; 0: only the first is a key picture
    int audio_every;  // a 3,072-byte audio record after every n-th picture; 0: none
  };
  const Case cases[] = {{0, 4, 0}, {uint32_t(FORMAT_TAG_V2), 4, 0}, {0, 0, 5}, {uint32_t(FORMAT_TAG_V2), 0, 5}};
  int hour = 10;  // each case in an hour of its own, so that its file names are free
  for (const Case c : cases) {
    SCOPED_TRACE("tag " + std::to_string(c.tag) + " gop " + std::to_string(c.gop));
    clock_.SetLocal({2010, 5, 7, hour++, 0, 0});
    const bool v2 = c.tag == FORMAT_TAG_V2;
    const uint8_t video = v2 ? RECORD_SUB_VIDEO : 0;
    const uint8_t not_key = v2 ? RECORD_NOT_KEY : 0x10;
    const uint8_t audio = v2 ? RECORD_AUDIO : 1;
    const uint64_t limit = FirstRecordOffset(c.tag) + 64000;
    reports_.clear();
    auto rec = MakeRecorder(limit);
    rec->Start(HeadOf(c.tag));
    const uint32_t picture_bytes = 1000 - uint32_t(RecordHeaderSize(c.tag));
    std::vector<uint8_t> written_markers;  // the first payload byte of every record, in order
    const int pictures = 300;
    for (int i = 0; i < pictures; ++i) {
      const bool key = c.gop ? i % c.gop == 0 : i == 0;
      const uint8_t marker = uint8_t(1 + i % 200);
      rec->Write(Record(v2, uint8_t(video | (key ? 0 : not_key)), picture_bytes, marker, uint32_t(1000 + 4 * i)));
      written_markers.push_back(marker);
      if (c.audio_every && i % c.audio_every == c.audio_every - 1) {
        rec->Write(Record(v2, audio, 3072, 250, uint32_t(1000 + 4 * i)));
        written_markers.insert(written_markers.end(), kLiveAudioBlocks, 250);
      }
    }
    rec->Close();

    const auto files = rec->Files();
    ASSERT_GE(files.size(), 4u);
    EXPECT_EQ(reports_.size(), files.size() - 1);
    std::vector<uint8_t> read_markers;
    for (size_t f = 0; f < files.size(); ++f) {
      SCOPED_TRACE(files[f].string());
      ReadBack r = Read(files[f]);
      ASSERT_FALSE(r.records.empty());
      EXPECT_EQ(r.head.finalised, 1);
      std::vector<DvrIndexEntry> keys;
      bool first_video = true;
      for (size_t i = 0; i < r.records.size(); ++i) {
        const DvrRecordRead& record = r.records[i];
        EXPECT_LE(record.offset, limit);
        read_markers.push_back(r.payloads[i][0]);
        if (record.header.isAudio()) continue;
        if (first_video) {
          EXPECT_EQ(record.header.time, 0u);  // times begin again in each file
          // With key pictures close together every file begins at one, so it plays from its start.
          if (c.gop) {
            EXPECT_TRUE(record.header.isKey());
          }
        }
        first_video = false;
        if (record.header.isKey()) keys.push_back({uint32_t(record.offset), record.header.time});
      }
      EXPECT_EQ(r.index, keys);
      if (f > 0) {
        EXPECT_NE(reports_[f - 1].find(files[f].string()), std::string::npos) << reports_[f - 1];
        EXPECT_NE(reports_[f - 1].find(files[f - 1].string()), std::string::npos) << reports_[f - 1];
      }
    }
    EXPECT_EQ(read_markers, written_markers);  // nothing lost, nothing twice, in order
  }
}

TEST_F(LiveRecorderTest, SplitsAtTheFirstVideoKeyRecordOfANewHour) {
  auto rec = MakeRecorder();
  rec->Start(HeadOf(0));
  rec->Write(Record(false, 0, 10, 1, 100000));
  rec->Write(Record(false, 0x10, 10, 2, 100040));
  // The hour turns; a stall kept minute 00 without records: the split still happens.
  clock_.SetLocal({2010, 5, 7, 11, 3, 0});
  rec->Write(Record(false, 0x10, 10, 3, 100080));  // not key: stays in the old file
  rec->Write(Record(false, 1, 1024, 4, 100090));   // audio: no split
  rec->Write(Record(false, 0, 10, 5, 100120));     // key: the new file begins here
  rec->Write(Record(false, 0x10, 10, 6, 100160));
  clock_.SetLocal({2010, 5, 7, 11, 59, 0});
  rec->Write(Record(false, 0, 10, 7, 100200));  // same hour: no split
  clock_.SetLocal({2010, 5, 8, 0, 0, 1});
  rec->Write(Record(false, 0, 10, 8, 100240));  // the next day
  rec->Close();

  auto files = rec->Files();
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[1].filename(), "10-05-07-11-03-03.dvr");
  EXPECT_EQ(files[2].parent_path().parent_path().filename(), "10-05-08");
  ReadBack a = Read(files[0]), b = Read(files[1]), c = Read(files[2]);
  ASSERT_EQ(a.records.size(), 5u);  // three video records and the audio record as two blocks
  EXPECT_EQ(a.records[2].header.time, 80u);
  EXPECT_EQ(a.records[3].header.time, 90u);  // the sound, rebased as the pictures are
  EXPECT_EQ(a.head.duration, 80u);
  ASSERT_EQ(b.records.size(), 3u);
  EXPECT_EQ(b.records[0].header.time, 0u);
  EXPECT_EQ(b.records[1].header.time, 40u);
  EXPECT_EQ(b.records[2].header.time, 80u);
  EXPECT_EQ(b.index.size(), 2u);
  EXPECT_EQ(b.head.finalised, 1);
  ASSERT_EQ(c.records.size(), 1u);
  EXPECT_EQ(c.records[0].header.time, 0u);
}

TEST_F(LiveRecorderTest, StreamTimeRestartContinuesFortyMillisecondsLater) {
  for (uint32_t tag : {0u, uint32_t(FORMAT_TAG_V2)}) {
    const bool v2 = tag == FORMAT_TAG_V2;
    const uint32_t unit = v2 ? 10 : 1;  // the two-stream live stream counts in 10 ms
    auto rec = MakeRecorder();
    rec->Start(HeadOf(tag));
    const uint8_t video = v2 ? RECORD_SUB_VIDEO : 0;
    rec->Write(Record(v2, video, 10, 1, 2000 / unit));
    rec->Write(Record(v2, video, 10, 2, 2400 / unit));
    rec->Write(Record(v2, video, 10, 3, 0));  // the recorder restarted its stream time
    rec->Write(Record(v2, video, 10, 4, 40 / unit));
    const fs::path path = rec->CurrentPath();
    rec->Close();
    ReadBack r = Read(path);
    ASSERT_EQ(r.records.size(), 4u) << tag;
    EXPECT_EQ(r.records[1].header.time, 400u) << tag;
    EXPECT_EQ(r.records[2].header.time, 440u) << tag;
    EXPECT_EQ(r.records[3].header.time, 480u) << tag;
    clock_.SetLocal({2010, 5, 7, 10, 50, 0});
  }
}

TEST_F(LiveRecorderTest, ReconnectInTheSameMinuteLosesNoRecord) {
  auto rec = MakeRecorder();
  rec->Start(HeadOf(0));
  rec->Write(Record(false, 0, 10, 1, 1000));
  rec->Close();
  // The stream came back within the same minute: a new file beside the first.
  rec->Start(HeadOf(0));
  rec->Write(Record(false, 0, 10, 2, 0));
  rec->Close();
  // A second channel object on the same camera in the same minute too.
  auto again = MakeRecorder();
  again->Start(HeadOf(0));
  again->Write(Record(false, 0, 10, 3, 0));
  again->Close();
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(Folder())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"10-05-07-10-37-03.dvr", "10-05-07-10-38-03.dvr", "10-05-07-10-39-03.dvr"}));
  for (size_t i = 0; i < names.size(); ++i) {
    ReadBack r = Read(Folder() / names[i]);
    ASSERT_EQ(r.records.size(), 1u);
    EXPECT_EQ(r.payloads[0][0], i + 1);
  }
  EXPECT_TRUE(reports_.empty());
}

TEST_F(LiveRecorderTest, AFileThatCannotBeCreatedIsReported) {
  // A plain file where the recorder's folder should be.
  fs::create_directories(Folder().parent_path().parent_path());
  std::ofstream(Folder().parent_path()) << "x";
  auto rec = MakeRecorder();
  rec->Start(HeadOf(0));
  EXPECT_TRUE(rec->CurrentPath().empty());
  ASSERT_EQ(reports_.size(), 1u);
  // Further records neither crash nor report again; a later key record tries again.
  rec->Write(Record(false, 0, 10, 1, 0));
  EXPECT_EQ(reports_.size(), 1u);
  fs::remove(Folder().parent_path());
  clock_.AdvanceMs(1500);
  rec->Write(Record(false, 0, 10, 2, 40));
  EXPECT_FALSE(rec->CurrentPath().empty());
  ASSERT_EQ(reports_.size(), 2u);
  EXPECT_EQ(reports_[1], "recording resumed in " + rec->CurrentPath().string());
  rec->Close();
}

// The disk fills while a channel records: the file ends with its last whole record, finalised;
// each retry (a second apart, at a key record) tries one name again and leaves no file when the
// head does not fit; once there is room the recording goes on under that name. The user hears
// once that it stopped and once that it resumed.
TEST_F(LiveRecorderTest, AFullDiskStopsTheRecordingOnceAndItResumesUnderOneNameWhenSpaceReturns) {
  auto rec = MakeRecorder();
  rec->Start(HeadOf(0));
  const fs::path first = rec->CurrentPath();
  uint32_t t = 0;
  auto write = [&](uint8_t marker) {
    rec->Write(Record(false, 0, 1000, marker, t));
    t += 40;
  };
  write(1);
  write(2);
  {
    // Less room than a head and its index (8,028 bytes): nothing more fits anywhere.
    platform::ScopedFileSizeLimit disk(6000);
    write(3);
    EXPECT_FALSE(rec->Writing());
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_EQ(reports_[0].rfind("recording stopped: cannot write " + first.string(), 0), 0u) << reports_[0];
    EXPECT_NE(reports_[0].find("no space left on the device"), std::string::npos) << reports_[0];
    // Retries over the next minutes: none leaves a file, none is told.
    for (int minute = 38; minute < 42; ++minute) {
      clock_.SetLocal({2010, 5, 7, 10, minute, 0});
      clock_.AdvanceMs(1500);
      write(4);
      write(5);
    }
    EXPECT_FALSE(rec->Writing());
    EXPECT_EQ(reports_.size(), 1u);
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(Folder())) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{first.filename().string()});
    // Space returns.
    ASSERT_TRUE(disk.Lift());
    clock_.AdvanceMs(1500);
    write(6);
    write(7);
  }
  ASSERT_TRUE(rec->Writing());
  // The name of the first retry (10:38; 10:37 was taken by the first file).
  const fs::path resumed = rec->CurrentPath();
  EXPECT_EQ(resumed, Folder() / "10-05-07-10-38-03.dvr");
  ASSERT_EQ(reports_.size(), 2u);
  EXPECT_EQ(reports_[1], "recording resumed in " + resumed.string());
  rec->Close();

  ReadBack a = Read(first);
  EXPECT_EQ(a.head.finalised, 1);
  ASSERT_EQ(a.records.size(), 2u);
  EXPECT_EQ(a.payloads[1][0], 2);
  EXPECT_EQ(a.head.duration, 40u);
  EXPECT_EQ(a.size, 8028u + 2 * 1012u);
  ReadBack b = Read(resumed);
  ASSERT_EQ(b.records.size(), 2u);
  EXPECT_EQ(b.payloads[0][0], 6);
  EXPECT_EQ(b.records[0].header.time, 0u);
  EXPECT_EQ(b.index.size(), 2u);
}

}  // namespace
}  // namespace dvr
