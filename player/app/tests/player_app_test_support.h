// Shared set-up of the player window's tests: the one QApplication, waiting with the event loop
// running, generated pictures and recordings.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <memory>
#include <vector>

#include "player/app/player_window.h"

namespace dvr::player::test {

QApplication& App();

// Runs the event loop until `done` holds; false after `timeout`.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(30));

// A YUY2 picture of colour bars and a gradient: different columns, rows and chroma everywhere.
std::vector<std::uint8_t> BarsPicture(int width, int height);

// A self-removing folder for one test, with DVR_CONFIG_DIR, DVR_DATA_DIR and the XDG homes in it.
class TestFolder {
 public:
  TestFolder();
  ~TestFolder();
  const std::filesystem::path& path() const { return root_; }

 private:
  std::filesystem::path root_;
};

// One of dvrtool's fixture kinds written at `path` (fails the test when it cannot be made).
std::filesystem::path MakeRecording(const std::string& kind, const std::filesystem::path& path, int frames = 0);

// A shown player window over a test folder: the painter path, clips in "clips", snapshots from
// "bmp".
class WindowTest : public ::testing::Test {
 protected:
  PlayerWindowSetup DefaultSetup();
  void MakeWindow(const PlayerWindowSetup& setup);
  void TearDown() override { window.reset(); }

  // A fixture kind under a fresh name in the folder.
  std::filesystem::path Recording(const std::string& kind = "v2-h264", int frames = 0);
  void OpenAndWaitForPicture(const std::filesystem::path& file);
  // A window on `clock` with `file` open, its reader stopped before its second picture.
  void OpenHeldAfterFirstPicture(HoldingClock& clock, const std::filesystem::path& file);
  // Opens `file` and waits until its pictures (`width` wide) are shown and laid out: the window's
  // outer size then.
  QSize OpenAndWaitForLayout(const std::filesystem::path& file, int width);
  // Waits until the window's picture has stood still for `quiet` (a paused reader may finish the
  // record it was on).
  bool WaitForStillPicture(std::chrono::milliseconds quiet);
  // Waits until the stills' thread has done what was posted to it so far.
  bool StillsWritten();

  TestFolder folder;
  std::unique_ptr<PlayerWindow> window;
  int counter = 0;
};

}  // namespace dvr::player::test
