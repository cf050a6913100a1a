// The main window under a real X server (xvfb-run), kept as a screenshot in the build folder:
// the status line under the video area, beside the button row, with a live channel's repeated
// report and its count.
#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QFile>
#include <QSet>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tools/fixtures/recording_fixtures.h"
#include "tools/recorder-sim/recorder_simulator.h"
#include "viewer/app/tests/viewer_test_support.h"
#include "viewer/app/window/main_window.h"

namespace dvr::viewer {
namespace {

TEST(WindowScreenshotTest, TheStatusLineShowsAChannelsRepeatedReport) {
  test::App();
  test::TempConfig config;
  const auto live = config.Root() / "live.dvr";
  ASSERT_EQ(fixtures::MakeFixture(*fixtures::FindFixtureKind("v2-h264"), live, 12), "");
  sim::SimulatorOptions o;
  o.live = live;
  o.cameras = 1;
  o.pacing = sim::Pacing::RealTime;
  o.faults[sim::SimPort::Stream] = sim::FaultPlan{sim::Fault::BadHead, 5};  // every reconnect refused
  sim::RecorderSimulator recorder(o);
  ASSERT_EQ(recorder.Start(), SocketStatus::Ok);
  ASSERT_TRUE(test::SaveDefaultSimSite(config.Config(), recorder.ControlPort()));
  ViewerSettings settings;
  settings.SetDisplay("GDI");
  MainWindowOptions options;
  options.notify = [](const QString&, const QString&) {};  // no box over the shot
  MainWindow window(settings, options);
  window.show();
  ASSERT_TRUE(window.ConnectDefaultSite());
  ASSERT_TRUE(test::WaitUntil([&] { return window.StatusLine()->text().contains("times"); }, 20000));

  const QImage shot = window.grab().toImage();
  const std::filesystem::path dir = std::filesystem::path(DVR_BINARY_DIR) / "artifacts" / "viewer";
  std::filesystem::create_directories(dir);
  ASSERT_TRUE(shot.save(QString::fromStdString((dir / "status-line.png").string())));
  // Under the video area, beside the button row, inside the window.
  const QRect line = window.StatusLine()->geometry();
  EXPECT_GE(line.top(), window.Video()->geometry().bottom());
  EXPECT_TRUE(window.rect().contains(line));
  EXPECT_FALSE(line.intersects(window.ButtonRow()->parentWidget()->geometry()));
  // Its text is drawn: light pixels on the dark background.
  int light = 0;
  for (int y = line.top(); y <= line.bottom(); ++y)
    for (int x = line.left(); x <= line.right(); ++x) light += qGray(shot.pixel(x, y)) > 160;
  EXPECT_GT(light, 50);
  window.StopAllLiveChannels();
  recorder.Stop();
}

// Qt's offscreen platform, given an X display, hands out OpenGL contexts but cannot show an OpenGL
// widget. The program started there on its default (fast) display mode draws its panes without
// OpenGL and shows the live pictures, instead of ending inside Qt.
TEST(WindowScreenshotTest, TheProgramDrawsWithoutOpenGlWhereThePlatformCannotShowIt) {
  if (!qEnvironmentVariableIsSet("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
  test::App();
  test::TempConfig config;
  const auto live = config.Root() / "live.dvr";
  ASSERT_EQ(fixtures::MakeFixture(*fixtures::FindFixtureKind("v2-h264"), live, 50), "");
  sim::SimulatorOptions o;
  o.live = live;
  o.cameras = 1;
  o.pacing = sim::Pacing::RealTime;
  sim::RecorderSimulator recorder(o);
  ASSERT_EQ(recorder.Start(), SocketStatus::Ok);
  ASSERT_TRUE(test::SaveDefaultSimSite(config.Config(), recorder.ControlPort()));

  const std::filesystem::path dir = std::filesystem::path(DVR_BINARY_DIR) / "artifacts" / "viewer";
  std::filesystem::create_directories(dir);
  const QString shot = QString::fromStdString((dir / "offscreen-platform.png").string());
  QFile::remove(shot);
  // Spawned, not forked: the simulator's threads are running (and ThreadSanitizer refuses a fork).
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string_view v(*e);
    if (!v.starts_with("QT_QPA_PLATFORM=") && !v.starts_with("DVR_AUDIO_DEVICE=")) env.emplace_back(v);
  }
  env.emplace_back("QT_QPA_PLATFORM=offscreen");
  env.emplace_back("DVR_AUDIO_DEVICE=null");
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = TELVISTA_PATH, shotArg = shot.toStdString();
  std::string screenshotFlag = "--screenshot", timeoutFlag = "--timeout", timeout = "30";
  char* argv[] = {program.data(), screenshotFlag.data(), shotArg.data(), timeoutFlag.data(), timeout.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()), 0);
  int status = 0;
  pid_t ended = 0;
  for (int i = 0; i < 6000 && ended == 0; ++i) {
    ended = ::waitpid(pid, &status, WNOHANG);
    if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (ended == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    FAIL() << "the program did not end";
  }
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const QImage image(shot);
  ASSERT_FALSE(image.isNull());
  // The camera's pane shows its moving picture, not a blank one.
  QSet<QRgb> colours;
  for (int y = 0; y < image.height(); y += 8)
    for (int x = 0; x < image.width(); x += 8) colours.insert(image.pixel(x, y));
  EXPECT_GT(colours.size(), 40);
  recorder.Stop();
}

}  // namespace
}  // namespace dvr::viewer
