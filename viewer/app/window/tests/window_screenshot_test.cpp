// The main window under a real X server (xvfb-run), kept as a screenshot in the build folder:
// the status line under the video area, beside the button row, with a live channel's repeated
// report and its count.
#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <filesystem>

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
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("DVR_AUDIO_DEVICE", "null");
  p.setProcessEnvironment(env);
  p.setProgram(TELVISTA_PATH);
  p.setArguments({"--screenshot", shot, "--timeout", "30"});
  p.start();
  ASSERT_TRUE(p.waitForFinished(60000));
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << p.readAllStandardError().toStdString();
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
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
