// File and folder names of recordings.
#include <gtest/gtest.h>

#include "recording/packed_date_time.h"
#include "recording/recording_names.h"

namespace dvr {
namespace {

// The name is yy-mm-dd-hh-mm-ss-cc.dvr with a two-digit camera, 20 characters plus the extension.
// It sits under a folder for the day and one for the camera.
TEST(RecordingNamesTest, RecorderFilePath) {
  std::string p = RecorderFilePath('D', CalendarTime{2024, 3, 7, 9, 5, 1}, 4);
  EXPECT_EQ(p, "D:\\dvr_media\\video\\24-03-07\\camera 04\\24-03-07-09-05-01-04.dvr");
  EXPECT_EQ(p.substr(p.rfind('\\') + 1).size(), 24u);
}

// This name has no seconds: 23:00:30 on camera 3 becomes 25-12-01-23-00-03, which is 21 characters
// with .dvr.
TEST(RecordingNamesTest, LocalRecordingPath) {
  std::string p = LocalRecordingPath('C', "192.168.1.20", CalendarTime{2025, 12, 1, 23, 0, 30}, 3);
  EXPECT_EQ(p, "C:\\DVR\\ksv_video\\192.168.1.20\\25-12-01\\camera 03\\25-12-01-23-00-03.dvr");
  EXPECT_EQ(p.substr(p.rfind('\\') + 1).size(), 21u);
}

// Any host must become a single folder name, with no separators, no "..", and no leading dot.
TEST(RecordingNamesTest, HostBecomesOneSafeFolder) {
  const char* hosts[] = {"10.0.0.1", "..", "../../etc", ".hidden", "a/b\\c", "", "x\ny", "a...b"};
  for (const char* host : hosts) {
    std::string f = SafeFolderName(host);
    EXPECT_EQ(f.find('/'), std::string::npos) << host;
    EXPECT_EQ(f.find('\\'), std::string::npos) << host;
    EXPECT_EQ(f.find(".."), std::string::npos) << host;
    EXPECT_NE(f.front(), '.') << host;
  }
  EXPECT_EQ(SafeFolderName("10.0.0.1"), "10.0.0.1");
  EXPECT_EQ(SafeFolderName(""), "_");
  EXPECT_EQ(SafeFolderName(".hidden"), "_.hidden");
  EXPECT_EQ(SafeFolderName("a/b\\c"), "a_b_c");
}

TEST(RecordingNamesTest, RemoteRecordingPath) {
  std::string rec = RecorderFilePath('E', CalendarTime{2024, 1, 2, 13, 45, 10}, 12);
  // Date and camera come from the recorder's path (24-01-02, camera 12), and minute and second
  // come from the arguments, so 13:45:10 becomes 13-47-03.
  auto p = RemoteRecordingPath('C', "host", rec, 47, 3);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(*p, "C:\\DVR\\ksv_video\\host\\24-01-02\\camera 12\\24-01-02-13-47-03-12.dvr");
  // A name that does not fit the recorder's pattern gives no path, and neither does a path with a
  // ".." folder.
  EXPECT_FALSE(RemoteRecordingPath('C', "host", "E:\\nonsense.dvr", 0, 0).has_value());
  EXPECT_FALSE(RemoteRecordingPath('C', "host", "E:\\a\\..\\camera 01\\24-01-02-13-47-03-12.dvr", 0, 0));
}

TEST(RecordingNamesTest, ClipFileName) {
  // The clip name is "vcr-" followed by the packed time's fields, each in two digits.
  uint32_t packed = PackedDateTime{24, 6, 30, 8, 9, 59}.Encode();
  EXPECT_EQ(ClipFileName(packed), "vcr-24-06-30-08-09-59.dvr");
}

}  // namespace
}  // namespace dvr
