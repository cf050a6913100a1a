// The Remuxor program as the recording engine starts it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <fstream>

#include "converter/backup_notice.h"
#include "converter/tests/test_support.h"
#include "recording/dvr_format.h"

namespace dvr::converter {
namespace {

using testing::MakeRecords;
using testing::Quote;
using testing::RunCommand;
using testing::ScratchFolder;

std::string Remuxor() { return Quote(REMUXOR_PROGRAM); }

TEST(RemuxorProgram, MissingArgumentPrintsUsage) {
  const auto result = RunCommand(Remuxor());
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.output.find("usage: Remuxor"), std::string::npos) << result.output;
}

TEST(RemuxorProgram, ConvertsAndNotifiesTheBackupWindow) {
  ScratchFolder folder;
  testing::WriteRecording(folder / "cam.dvr", FORMAT_TAG_V2, 352, 288, 400, MakeRecords(10, 5, 2));
  testing::BackupWindowListener window(folder / "DVR_Backup");
  // The path goes to the engine as it was given: here relative to the program's folder.
  const auto result = RunCommand("cd " + Quote(folder.path().string()) + " && DVR_BACKUP_SOCKET=" +
                          Quote((folder / "DVR_Backup").string()) + " " + Remuxor() + " cam.dvr");
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_EQ(result.output, "");
  const auto received = window.Received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0], EncodeConversionDoneNotice("cam.dvr"));
  EXPECT_EQ(testing::ProbePackets(folder / "cam.mkv").size(), 10u);
}

TEST(RemuxorProgram, ReplacedOlderFileIsFreedAfterTheNotice) {
  // Freeing a large older .mkv can take a good part of a second: the backup window hears of the new
  // one first, while Remuxor still holds the older file.
  ScratchFolder folder;
  testing::WriteRecording(folder / "cam.dvr", FORMAT_TAG_V2, 352, 288, 400, MakeRecords(10, 5, 2));
  std::ofstream(folder / "cam.mkv") << "older conversion";
  std::atomic<bool> held_at_notice{false};
  testing::BackupWindowListener window(folder / "DVR_Backup", testing::BackupWindowListener::Mode::Acknowledge,
                                       [&](const std::vector<std::uint8_t>&) {
                                         held_at_notice = testing::HeldAfterRemoval(folder / "cam.mkv");
                                       });
  const auto result = RunCommand("DVR_BACKUP_SOCKET=" + Quote((folder / "DVR_Backup").string()) + " " + Remuxor() +
                                 " " + Quote((folder / "cam.dvr").string()));
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_EQ(window.Received().size(), 1u);
  EXPECT_TRUE(held_at_notice);
  EXPECT_FALSE(testing::HeldAfterRemoval(folder / "cam.mkv"));
  EXPECT_EQ(testing::ProbePackets(folder / "cam.mkv").size(), 10u);
}

// A FIFO named like a recording is refused at once (a `timeout` ends a run that would wait for a
// writer: exit 124), and nothing is written.
TEST(RemuxorProgram, AFifoIsRefusedWithoutWaiting) {
  ScratchFolder folder;
  ASSERT_EQ(::mkfifo((folder / "cam.dvr").c_str(), 0600), 0);
  const auto result = RunCommand("env -u DVR_BACKUP_SOCKET timeout 30 " + Remuxor() + " " +
                                 Quote((folder / "cam.dvr").string()));
  EXPECT_EQ(result.exit_code, 1) << result.output;
  EXPECT_NE(result.output.find("Fail to open file!"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("not a regular file"), std::string::npos) << result.output;
  EXPECT_EQ(folder.Files(), std::vector<std::string>{"cam.dvr"});
}

TEST(RemuxorProgram, WithoutBackupWindowStillSucceeds) {
  ScratchFolder folder;
  testing::WriteRecording(folder / "cam.dvr", 0, 352, 288, 400, MakeRecords(10, 5, 0));
  const auto result = RunCommand("env -u DVR_BACKUP_SOCKET XDG_RUNTIME_DIR=" + Quote(folder.path().string()) + " " +
                          Remuxor() + " " + Quote((folder / "cam.dvr").string()));
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.output, "not find window\n");
  EXPECT_TRUE(std::filesystem::exists(folder / "cam.mkv"));
}

TEST(RemuxorProgram, WriteErrorIsAFailedConversion) {
  ScratchFolder folder;
  // About 400 KB of pictures against a file-size limit of 100 KB.
  std::vector<testing::TestRecord> records = MakeRecords(40, 5, 0);
  for (auto& r : records) r.payload.resize(10000, 3);
  testing::WriteRecording(folder / "cam.dvr", 0, 352, 288, 1560, records);
  testing::BackupWindowListener window(folder / "DVR_Backup");
  const auto result = RunCommand("ulimit -f 100; trap '' XFSZ; DVR_BACKUP_SOCKET=" +
                          Quote((folder / "DVR_Backup").string()) + " " + Remuxor() + " " +
                          Quote((folder / "cam.dvr").string()));
  EXPECT_EQ(result.exit_code, 1) << result.output;
  EXPECT_EQ(result.output.rfind("Warining: Convert MKV Fail!\n", 0), 0u) << result.output;
  EXPECT_EQ(folder.Files(), (std::vector<std::string>{"DVR_Backup", "cam.dvr"}));
  EXPECT_TRUE(window.Received().empty());
}

}  // namespace
}  // namespace dvr::converter
