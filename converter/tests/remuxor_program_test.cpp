// The Remuxor program as the recording engine starts it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <atomic>
#include <fstream>

#include "converter/backup_notice.h"
#include "converter/message_box.h"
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

TEST(RemuxorProgram, HelpPrintsUsageAndExitCodes) {
  ScratchFolder folder;
  for (const char* option : {"--help", "-h"}) {
    const auto result = RunCommand("cd " + Quote(folder.path().string()) + " && " + Remuxor() + " " + option);
    EXPECT_EQ(result.exit_code, 0) << option;
    EXPECT_EQ(result.output.rfind("usage: Remuxor RECORDING.dvr\n", 0), 0u) << result.output;
    EXPECT_NE(result.output.find("Exit codes: 0 converted; 1 not converted"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("Fail to open file!"), std::string::npos) << result.output;
  }
  EXPECT_TRUE(folder.Files().empty());
}

// What is not a recording is named so, and a file that cannot be opened says why.
TEST(RemuxorProgram, BadInputsSayWhatIsWrong) {
  ScratchFolder folder;
  std::ofstream(folder / "random.dvr", std::ios::binary) << std::string(30000, '\x9c') + "random";
  ASSERT_EQ(RunCommand(std::string(FFMPEG_PROGRAM) + " -v error -f lavfi -i testsrc=size=640x480 -frames:v 1 -f image2 " +
                       Quote((folder / "picture.dvr").string()))
                .exit_code,
            0);
  std::vector<testing::TestRecord> records = MakeRecords(10, 5, 0);
  for (auto& r : records) r.payload.resize(2000, 3);  // a Matroska file longer than a head and index
  testing::WriteRecording(folder / "cam.dvr", FORMAT_TAG_V2, 352, 288, 400, records);
  ASSERT_EQ(RunCommand("env -u DVR_BACKUP_SOCKET XDG_RUNTIME_DIR=" + Quote(folder.path().string()) + " " + Remuxor() +
                       " " + Quote((folder / "cam.dvr").string()))
                .exit_code,
            0);
  std::filesystem::rename(folder / "cam.mkv", folder / "video.dvr");
  const struct {
    const char* name;
    const char* reason;
  } cases[] = {
      {"random.dvr", "random.dvr: not a recording: its head gives a picture size of "},
      {"picture.dvr", "picture.dvr: not a recording: its head gives a picture size of "},  // a PNG
      {"video.dvr", "video.dvr: not a recording: its head gives a picture size of "},      // a Matroska file
      {"missing.dvr", "missing.dvr: cannot open file: no such file or directory"},
  };
  for (const auto& c : cases) {
    const auto result = RunCommand("env -u DVR_BACKUP_SOCKET " + Remuxor() + " " + Quote((folder / c.name).string()));
    EXPECT_EQ(result.exit_code, 1) << c.name;
    EXPECT_EQ(result.output.rfind("Warining: Fail to open file!\nRemuxor: ", 0), 0u) << result.output;
    EXPECT_NE(result.output.find(c.reason), std::string::npos) << result.output;
  }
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

// The id of a process that has ended and been reaped.
pid_t DeadProcess() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

TEST(RemuxorProgram, TemporaryFilesOfKilledRunsAreRemovedByTheNextRun) {
  ScratchFolder folder;
  std::vector<testing::TestRecord> records = MakeRecords(40, 5, 0);
  for (auto& r : records) r.payload.resize(10000, 3);
  testing::WriteRecording(folder / "cam.dvr", 0, 352, 288, 1560, records);
  const std::string run = "cd " + Quote(folder.path().string()) + " && env -u DVR_BACKUP_SOCKET XDG_RUNTIME_DIR=" +
                          Quote(folder.path().string()) + " ";
  // Killed mid-run (by the file-size limit's signal): its temporary file stays.
  RunCommand(run + "sh -c " + Quote("ulimit -c 0; ulimit -f 100; exec " + Remuxor() + " cam.dvr"));
  std::vector<std::string> left = folder.Files();
  ASSERT_EQ(left.size(), 2u);
  ASSERT_EQ(left[0].rfind(".cam.mkv.", 0), 0u) << left[0];

  // Beside it, names of other runs, and of other files.
  const std::string dead = std::to_string(DeadProcess());
  const std::string live = std::to_string(::getpid());
  const std::vector<std::string> kept = {
      ".cam.mkv." + live + "-0.part",  // a live run's
      ".cam.mkv." + dead + "-1.part",  // locked: a live run whose process id means nothing here
      ".cam.mkv." + dead + "-2.part.old", ".cam.mkv.x" + dead + "-0.part", ".cam.mkv." + dead + ".part",
      ".other.mkv." + dead + "-0.part", "cam.mkv." + dead + "-0.part", ".cam.mkv." + dead + "-3.part",  // a folder
  };
  for (const std::string& name : kept) std::ofstream(folder / name) << "x";
  std::filesystem::remove(folder / kept.back());
  std::filesystem::create_directory(folder / kept.back());
  const platform::UniqueFd lock(::open((folder / kept[1]).c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_EQ(::flock(lock.get(), LOCK_EX), 0);
  std::ofstream(folder / (".cam.mkv." + dead + "-0.part")) << "stale";

  const auto result = RunCommand(run + Remuxor() + " cam.dvr");
  EXPECT_EQ(result.exit_code, 0) << result.output;
  std::vector<std::string> expected = kept;
  expected.insert(expected.end(), {"cam.dvr", "cam.mkv"});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(folder.Files(), expected);
}

// The line a box writes to a FIFO named as its log, once the FIFO is opened here; empty when no box
// writes within a generous minute.
std::string ReadBoxLine(const std::filesystem::path& fifo) {
  const platform::UniqueFd reader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  std::string line;
  for (;;) {
    pollfd p{reader.get(), POLLIN, 0};
    if (::poll(&p, 1, 60'000) <= 0) return line;
    char bytes[256];
    const ssize_t n = ::read(reader.get(), bytes, sizeof bytes);
    if (n <= 0) return line;
    line.append(bytes, std::size_t(n));
  }
}

TEST(RemuxorProgram, MessagesAreBoxesThatHoldUpNeitherRemuxorNorItsCaller) {
  const struct {
    const char* what;
    const char* command;  // run in the case's folder, which holds cam.dvr (for the first case: nothing)
    int exit_code;
    const char* message;
  } cases[] = {
      {"a recording that cannot be opened", "Remuxor missing.dvr", 1, "Warining: Fail to open file!"},
      {"a conversion that fails", "ulimit -f 100; trap '' XFSZ; Remuxor cam.dvr", 1, "Warining: Convert MKV Fail!"},
      {"no backup window", "Remuxor cam.dvr", 0, "not find window"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder folder;
    std::vector<testing::TestRecord> records = MakeRecords(40, 5, 0);
    for (auto& r : records) r.payload.resize(10000, 3);
    testing::WriteRecording(folder / "cam.dvr", 0, 352, 288, 1560, records);
    // The box writes its line once it is on screen and closes only when the line is read: while
    // Remuxor and the pipe its messages are read from end, the box is still open.
    const auto log = folder / "boxes";
    ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
    std::string command = c.command;
    command.replace(command.find("Remuxor"), 7, Remuxor());
    const auto result = RunCommand("cd " + Quote(folder.path().string()) + " && env -u DVR_BACKUP_SOCKET XDG_RUNTIME_DIR=" +
                                   Quote(folder.path().string()) + " QT_QPA_PLATFORM=offscreen " +
                                   kMessageBoxLogVariable + "=" + Quote(log.string()) + " sh -c " + Quote(command));
    EXPECT_EQ(result.exit_code, c.exit_code) << result.output;
    // Printed as well, first.
    EXPECT_EQ(result.output.rfind(std::string(c.message) + "\n", 0), 0u) << result.output;
    EXPECT_EQ(ReadBoxLine(log), std::string(c.message) + "\n");
  }
}

TEST(RemuxorProgram, BoxesOnlyWhereTheyCanBeSeenAndClosed) {
  const struct {
    BoxEnvironment environment;
    bool boxes;
  } cases[] = {
      {{"", ":0", "", ""}, true},
      {{"", "", "wayland-0", ""}, true},
      {{"", "", "", ""}, false},                    // no display
      {{"xcb", "", "wayland-0", ""}, false},        // X asked for, none there
      {{"wayland", ":0", "", ""}, false},
      {{"wayland-egl", "", "wayland-0", ""}, true},
      {{"xcb:nograb", ":0", "", ""}, true},
      {{"offscreen", ":0", "", ""}, false},         // nobody would see or close it
      {{"minimal", ":0", "", ""}, false},
      {{"offscreen", "", "", "/tmp/boxes"}, true},  // it closes itself
      {{"linuxfb", "", "", ""}, true},              // a platform named: taken at its word
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MessageBoxesCanShow(c.environment), c.boxes)
        << c.environment.platform << " DISPLAY=" << c.environment.display << " WAYLAND_DISPLAY="
        << c.environment.wayland_display << " log=" << c.environment.box_log;
  }
}

}  // namespace
}  // namespace dvr::converter
