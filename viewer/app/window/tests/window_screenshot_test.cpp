// The main window under a real X server (xvfb-run), kept as a screenshot in the build folder:
// the status line under the video area, beside the button row, with a live channel's repeated
// report and its count.
#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QLabel>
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

}  // namespace
}  // namespace dvr::viewer
