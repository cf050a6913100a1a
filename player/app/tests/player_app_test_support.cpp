/*
 * Helpers for the player window tests: one process-wide QApplication, a wait that keeps the event
 * loop turning, a generated YUY2 picture, and a per-test folder that points the config, data and
 * XDG variables into itself. WindowTest builds a shown window from DefaultSetup and MakeWindow,
 * which both call App() first so the QApplication exists before any widget. Its other helpers open
 * files and wait for a picture, a settled layout, a still picture or the stills' thread.
 */
#include "player/app/tests/player_app_test_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QThread>
#include <cstdlib>
#include <memory>

#include "player/tests/player_test_support.h"

namespace dvr::player::test {

QApplication& App() {
  // argc and argv are static because QApplication keeps referring to them for its whole life.
  static int argc = 1;
  static char name[] = "player-app-test";
  static char* argv[] = {name, nullptr};
  // Never destroyed: the platform plugin must not be torn down by exit handlers.
  static QApplication* app = [] {
    // These are only defaults: a QT_QPA_PLATFORM or DVR_AUDIO_DEVICE already set is kept, and both
    // are set before the QApplication is built.
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (!std::getenv("DVR_AUDIO_DEVICE")) ::setenv("DVR_AUDIO_DEVICE", "null", 1);
    return std::make_unique<QApplication>(argc, argv).release();
  }();
  return *app;
}

// Between checks it runs queued events for up to 20 ms and sleeps 5 ms. The deadline is checked
// only after a failed check, so a condition already true returns true even with a zero timeout.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return true;
}

std::vector<std::uint8_t> BarsPicture(int width, int height) {
  static const std::uint8_t bars[8][3] = {{235, 128, 128}, {210, 16, 146}, {170, 166, 16}, {145, 54, 34},
                                          {106, 202, 222}, {81, 90, 240},  {41, 240, 110}, {16, 128, 128}};
  // Two bytes per pixel, laid out as Y0 U Y1 V per pair; each step fills two pixels, so widths are
  // taken as even.
  std::vector<std::uint8_t> p(static_cast<std::size_t>(width) * height * 2);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; x += 2) {
      std::uint8_t* q = p.data() + (static_cast<std::size_t>(y) * width + x) * 2;
      // The top half has eight bars: for example, width 640 and x 320 give bar 4, luma 106 with
      // chroma 202 and 222.
      const int bar = x * 8 / width;
      if (y < height / 2) {
        q[0] = q[2] = bars[bar][0];
        q[1] = bars[bar][1];
        q[3] = bars[bar][2];
      } else {
        // The bottom half has luma rising from 16 with neutral chroma: for example, width 640 and
        // x 320 give 16 + 70080/640 = 16 + 109 = 125.
        q[0] = static_cast<std::uint8_t>(16 + x * 219 / width);
        q[2] = static_cast<std::uint8_t>(16 + (x + 1) * 219 / width);
        q[1] = q[3] = 128;
      }
    }
  return p;
}

TestFolder::TestFolder() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // The name holds the process id and the test's name, so parallel processes and successive tests
  // never share it; leftovers under that name are removed first.
  root_ = std::filesystem::temp_directory_path() /
          ("dvr-rewindor-" + std::to_string(::getpid()) + "-" + (info ? std::string(info->name()) : "x"));
  std::filesystem::remove_all(root_);
  // Only config is created; the data and XDG homes are only named for the code under test.
  std::filesystem::create_directories(root_ / "config");
  ::setenv("DVR_CONFIG_DIR", (root_ / "config").c_str(), 1);
  ::setenv("DVR_DATA_DIR", (root_ / "data").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (root_ / "xdg-data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (root_ / "xdg-config").c_str(), 1);
}

TestFolder::~TestFolder() {
  std::error_code ec;
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(root_, ec);
}

std::filesystem::path MakeRecording(const std::string& kind, const std::filesystem::path& path, int frames) {
  // An empty reason means the file was made; otherwise the test is marked failed but the path is
  // still returned.
  const std::string why = player_test::MakeKind(kind, path, frames);
  EXPECT_EQ(why, "") << kind;
  return path;
}

PlayerWindowSetup WindowTest::DefaultSetup() {
  App();
  PlayerWindowSetup s;
  // The painter renderer needs no OpenGL context.
  s.renderer = RendererKind::Painter;
  s.clipFolder = folder.path() / "clips";
  s.snapshotFolder = folder.path() / "bmp";
  std::filesystem::create_directories(s.clipFolder);
  return s;
}

void WindowTest::MakeWindow(const PlayerWindowSetup& setup) {
  App();
  window = std::make_unique<PlayerWindow>(setup);
  window->show();
}

std::filesystem::path WindowTest::Recording(const std::string& kind, int frames) {
  // counter gives each call a fresh name: the first two v2-h264 calls give v2-h2640.dvr and
  // v2-h2641.dvr.
  return MakeRecording(kind, folder.path() / (kind + std::to_string(counter++) + ".dvr"), frames);
}

void WindowTest::OpenAndWaitForPicture(const std::filesystem::path& file) {
  window->OpenFileByPath(QString::fromStdString(file.string()));
  ASSERT_TRUE(window->Player());
  ASSERT_TRUE(WaitUntil([&] { return window->Renderer()->shown().HasPicture(); })) << window->LastMessage().toStdString();
}

bool WindowTest::WaitForStillPicture(std::chrono::milliseconds quiet) {
  // The quiet period restarts whenever the picture's generation changes. The result is true once
  // it stays unchanged for longer than quiet, and false if that never happens within WaitUntil's
  // default 30 s.
  std::uint64_t seen = window->Picture().generation();
  auto still = std::chrono::steady_clock::now();
  return WaitUntil([&] {
    if (window->Picture().generation() != seen) {
      seen = window->Picture().generation();
      still = std::chrono::steady_clock::now();
    }
    return std::chrono::steady_clock::now() - still > quiet;
  });
}

void WindowTest::OpenHeldAfterFirstPicture(HoldingClock& clock, const std::filesystem::path& file) {
  PlayerWindowSetup setup = DefaultSetup();
  // The clock is given before the window exists, so the player runs on it; HoldNextSleep must
  // precede the open so the reader stops in its next pacing sleep.
  setup.clock = &clock;
  MakeWindow(setup);
  clock.HoldNextSleep();
  window->OpenFileByPath(QString::fromStdString(file.string()));
  ASSERT_TRUE(clock.WaitHeld());
  ASSERT_TRUE(WaitUntil([&] { return window->DurationMs() != 0; }));
}

QSize WindowTest::OpenAndWaitForLayout(const std::filesystem::path& file, int width) {
  OpenAndWaitForPicture(file);
  EXPECT_TRUE(WaitUntil([&] { return window->Renderer()->shown().picture.width == width; }));
  // A window system moves and sizes windows after the request.
  WaitUntil([] { return false; }, std::chrono::milliseconds(300));
  return window->frameGeometry().size();
}

bool WindowTest::StillsWritten() {
  // The job queues behind everything posted before it, so the flag turning true means those jobs
  // have run. The flag is shared so it outlives this call if the wait times out.
  auto done = std::make_shared<std::atomic<bool>>(false);
  window->Stills().Post([done] {
    done->store(true);
    return std::string();
  });
  return WaitUntil([&] { return done->load(); });
}

}  // namespace dvr::player::test
