/*
 * Exercises the notice that tells the backup window a conversion is done: its byte encoding, how
 * the socket path is chosen from the environment, delivery and acknowledgement through a test
 * listener, and the results when nothing listens or the listener stays silent.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>

#include "converter/backup_notice.h"
#include "converter/tests/test_support.h"

namespace dvr::converter {
namespace {

using namespace std::chrono_literals;
using testing::BackupWindowListener;
using testing::ScratchFolder;

TEST(ConversionDoneNotice, IsTagLengthAndThePathWithItsZero) {
  // Four zero tag bytes, then the length 6 in little-endian order, which counts the five path
  // bytes and the closing zero.
  const std::vector<std::uint8_t> expected = {0, 0, 0, 0, 6, 0, 0, 0, 'a', '/', 'x', '.', 'd', 0};
  // The path is carried as the command line gave it, relative or not.
  EXPECT_EQ(EncodeConversionDoneNotice("a/x.d"), expected);
  // An empty path still carries its zero: 4 tag bytes, 4 length bytes and 1.
  EXPECT_EQ(EncodeConversionDoneNotice("").size(), 9u);
}

TEST(ConversionDoneNotice, SocketPathFromTheEnvironment) {
  ::setenv("XDG_RUNTIME_DIR", "/run/user/7", 1);
  ::unsetenv("DVR_BACKUP_SOCKET");
  // With only XDG_RUNTIME_DIR set, the socket is DVR_Backup inside it; DVR_BACKUP_SOCKET, when
  // set, takes precedence.
  EXPECT_EQ(BackupWindowSocketPath(), "/run/user/7/DVR_Backup");
  ::setenv("DVR_BACKUP_SOCKET", "/tmp/engine.sock", 1);
  EXPECT_EQ(BackupWindowSocketPath(), "/tmp/engine.sock");
  ::unsetenv("DVR_BACKUP_SOCKET");
  ::unsetenv("XDG_RUNTIME_DIR");
  // With neither variable there is no socket path.
  EXPECT_EQ(BackupWindowSocketPath(), std::nullopt);
}

TEST(ConversionDoneNotice, ListenerReceivesTheExactBytesAndAcknowledges) {
  ScratchFolder folder;
  BackupWindowListener window(folder / "DVR_Backup");
  const std::string path = "/media/backup/cam 01/24-05-01-10-00-00-01.dvr";
  EXPECT_EQ(SendConversionDoneNotice((folder / "DVR_Backup").string(), path, 5s), NoticeResult::Delivered);
  const auto received = window.Received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0], EncodeConversionDoneNotice(path));
}

TEST(ConversionDoneNotice, MissingOrSilentWindow) {
  ScratchFolder folder;
  // Nothing listens: the window is not found.
  EXPECT_EQ(SendConversionDoneNotice((folder / "DVR_Backup").string(), "x.dvr", 1s), NoticeResult::NoWindow);
  // A path too long for a socket address ends the same way.
  EXPECT_EQ(SendConversionDoneNotice(std::string(200, 'x'), "x.dvr", 1s), NoticeResult::NoWindow);
  {
    BackupWindowListener silent(folder / "silent", BackupWindowListener::Mode::Silent);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(SendConversionDoneNotice((folder / "silent").string(), "x.dvr", 200ms),
              NoticeResult::NotAcknowledged);
    // The 200 ms timeout bounds the wait on a listener that never answers.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  }
  BackupWindowListener rude(folder / "rude", BackupWindowListener::Mode::CloseWithoutAnswer);
  EXPECT_EQ(SendConversionDoneNotice((folder / "rude").string(), "x.dvr", 2s), NoticeResult::NotAcknowledged);
}

}  // namespace
}  // namespace dvr::converter
