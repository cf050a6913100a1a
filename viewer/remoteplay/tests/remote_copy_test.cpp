// Copies of remote playback written record by record, read back with the recording reader.
#include <gtest/gtest.h>

#include <filesystem>

#include "recording/dvr_file_reader.h"
#include "recording/recording_names.h"
#include "viewer/live/tests/live_test_support.h"
#include "viewer/remoteplay/remote_copy.h"

namespace dvr {
namespace {

using namespace dvr::testing_live;
namespace fs = std::filesystem;

const std::string kRecorderPath = RecorderFilePath('D', CalendarTime{2024, 5, 17, 10, 30, 0}, 3);

struct ReadBack {
  DvrFileHeader head;
  std::vector<DvrIndexEntry> index;
  std::vector<std::pair<uint64_t, DvrRecordHeader>> records;
};

ReadBack Read(const fs::path& path) {
  ReadBack r;
  DvrFileReader reader;
  EXPECT_EQ(reader.Open(path), DvrError::None) << path;
  r.head = reader.header();
  for (const auto& e : reader.index().entries)
    if (!e.isZero()) r.index.push_back(e);
  DvrRecordRead rec;
  std::vector<uint8_t> payload;
  while (reader.ReadRecord(rec, payload) == DvrError::None) r.records.push_back({rec.offset, rec.header});
  return r;
}

DvrFileHeader HeadOf(uint32_t tag) {
  DvrFileHeader h;
  h.tag = tag;
  h.width = 352;
  h.height = 288;
  return h;
}

RemoteCopy::Place PlaceAt(int minute, int second) {
  RemoteCopy::Place p;
  p.disk = 'E';
  p.host = "10.0.0.5";
  p.recorder_path = kRecorderPath;
  p.minute = minute;
  p.second = second;
  return p;
}

class RemoteCopyTest : public ::testing::TestWithParam<uint32_t> {
 protected:
  ScratchFolders scratch_;
};

// In the middle of a group of pictures: audio and a non-key picture come first; the copy begins
// with the next video key record at time 0, its index entry right after the index, and later
// times count from there.
TEST_P(RemoteCopyTest, BeginsAtTheNextVideoKeyRecordWithItsOwnTimeBase) {
  const uint32_t tag = GetParam();
  const bool v2 = tag == FORMAT_TAG_V2;
  const uint8_t key = 0, nonKey = v2 ? RECORD_NOT_KEY : 0x10, audio = v2 ? RECORD_AUDIO : 1;
  RemoteCopy copy;
  ASSERT_EQ(copy.Begin(HeadOf(tag), PlaceAt(41, 7)), "");
  EXPECT_TRUE(copy.Active());
  copy.Write(Record(v2, nonKey, 30, 1, 5000));
  copy.Write(Record(v2, audio, 512, 2, 5000));  // audio is "key" by its header, but no picture
  copy.Write(Record(v2, key, 40, 3, 5040));
  copy.Write(Record(v2, nonKey, 20, 4, 5080));
  copy.Write(Record(v2, audio, 512, 5, 5080));
  copy.Write(Record(v2, key, 40, 6, 5120));
  copy.Finish();
  EXPECT_FALSE(copy.Active());

  const fs::path path = copy.Path();
  EXPECT_EQ(path.filename(), "24-05-17-10-41-07-03.dvr");
  EXPECT_NE(path.string().find("/DVR/ksv_video/10.0.0.5/24-05-17/camera 03/"), std::string::npos) << path;
  const ReadBack r = Read(path);
  EXPECT_EQ(r.head.finalised, 1);
  EXPECT_EQ(r.head.duration, 80u);
  ASSERT_EQ(r.records.size(), 4u);
  const uint64_t first = FirstRecordOffset(tag);
  EXPECT_EQ(r.records[0].first, first);
  std::vector<uint32_t> times;
  for (auto& [offset, h] : r.records) times.push_back(h.time);
  EXPECT_EQ(times, (std::vector<uint32_t>{0, 40, 40, 80}));
  ASSERT_EQ(r.index.size(), 2u);  // the two pictures, not the audio
  EXPECT_EQ(r.index[0], (DvrIndexEntry{uint32_t(first), 0}));
  EXPECT_EQ(r.index[1], (DvrIndexEntry{uint32_t(r.records[3].first), 80}));
}

// The recorder's time starting again at 0 continues the copy from its last time; a second copy
// of the same second gets the next free name and its own zeroed index and time base.
TEST_P(RemoteCopyTest, TimeRestartContinuesAndASecondCopyGetsItsOwnFile) {
  const uint32_t tag = GetParam();
  const bool v2 = tag == FORMAT_TAG_V2;
  const uint8_t nonKey = v2 ? RECORD_NOT_KEY : 0x10;
  fs::path first, second;
  {
    RemoteCopy copy;
    ASSERT_EQ(copy.Begin(HeadOf(tag), PlaceAt(0, 59)), "");
    copy.Write(Record(v2, 0, 10, 1, 9000));
    copy.Write(Record(v2, nonKey, 10, 2, 9040));
    copy.Write(Record(v2, 0, 10, 3, 0));  // the recorder restarted its time
    copy.Write(Record(v2, nonKey, 10, 4, 40));
    copy.Finish();
    first = copy.Path();
    ASSERT_EQ(copy.Begin(HeadOf(tag), PlaceAt(0, 59)), "");
    copy.Write(Record(v2, nonKey, 10, 5, 120));
    copy.Write(Record(v2, 0, 10, 6, 160));
    second = copy.Path();
  }  // the destructor finalises the open copy
  EXPECT_EQ(first.filename(), "24-05-17-10-00-59-03.dvr");
  EXPECT_EQ(second.filename(), "24-05-17-10-01-00-03.dvr");
  const ReadBack a = Read(first), b = Read(second);
  std::vector<uint32_t> times;
  for (auto& [o, h] : a.records) times.push_back(h.time);
  EXPECT_EQ(times, (std::vector<uint32_t>{0, 40, 40, 80}));
  EXPECT_EQ(a.head.duration, 80u);
  ASSERT_EQ(b.records.size(), 1u);
  EXPECT_EQ(b.records[0].first, FirstRecordOffset(tag));
  EXPECT_EQ(b.records[0].second.time, 0u);
  EXPECT_EQ(b.head.finalised, 1);
  ASSERT_EQ(b.index.size(), 1u);
  EXPECT_EQ(b.index[0], (DvrIndexEntry{FirstRecordOffset(tag), 0}));
}

INSTANTIATE_TEST_SUITE_P(Layouts, RemoteCopyTest, ::testing::Values(uint32_t(FORMAT_TAG_V2), uint32_t(0)));

TEST(RemoteCopy, ARecorderPathOfAnotherShapeMakesNoFile) {
  ScratchFolders scratch;
  RemoteCopy copy;
  RemoteCopy::Place p = PlaceAt(1, 2);
  p.recorder_path = "..\\..\\etc\\passwd";
  EXPECT_NE(copy.Begin(HeadOf(FORMAT_TAG_V2), p), "");
  EXPECT_FALSE(copy.Active());
}

// The recorder's host is a folder of its own, whatever the text: nothing lands outside the
// copies' folder of drive E.
TEST(RemoteCopy, TheHostIsOneSafeFolder) {
  ScratchFolders scratch;
  RemoteCopy copy;
  RemoteCopy::Place p = PlaceAt(1, 2);
  p.host = "../../..";
  ASSERT_EQ(copy.Begin(HeadOf(FORMAT_TAG_V2), p), "");
  copy.Finish();
  const fs::path root = fs::weakly_canonical(scratch / "data" / "E" / "DVR" / "ksv_video");
  const fs::path path = fs::weakly_canonical(copy.Path());
  EXPECT_EQ(path.string().rfind(root.string() + "/", 0), 0u) << path;
  const fs::path rel = fs::relative(path, root);  // host, day, camera, name
  EXPECT_EQ(std::distance(rel.begin(), rel.end()), 4) << rel;
}

}  // namespace
}  // namespace dvr
