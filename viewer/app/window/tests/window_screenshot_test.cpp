// The main window under a real X server (xvfb-run), kept as a screenshot in the build folder:
// the status line under the video area, beside the button row, with a live channel's repeated
// report and its count.
#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QOpenGLWidget>
#include <QTreeWidget>
#include <QFile>
#include <QSet>
#include <filesystem>
#include <memory>
#include <optional>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "display/opengl_probe.h"
#include "tools/fixtures/recording_fixtures.h"
#include "tools/recorder-sim/recorder_simulator.h"
#include "viewer/app/panes/pane_grid.h"
#include "viewer/app/panes/video_area.h"
#include "viewer/app/tests/viewer_test_support.h"
#include "viewer/app/window/main_window.h"

namespace dvr::viewer {
namespace {

// One camera playing `frames` pictures of an H.264 fixture in real time, from a simulated recorder
// saved as the configuration's default site; null when it cannot be set up.
std::unique_ptr<sim::RecorderSimulator> StartDefaultRecorder(const test::TempConfig& config, int frames,
                                                             std::optional<sim::FaultPlan> streamFault = {}) {
  const auto live = config.Root() / "live.dvr";
  if (fixtures::MakeFixture(*fixtures::FindFixtureKind("v2-h264"), live, frames) != "") return nullptr;
  sim::SimulatorOptions o;
  o.live = live;
  o.cameras = 1;
  o.pacing = sim::Pacing::RealTime;
  if (streamFault) o.faults[sim::SimPort::Stream] = *streamFault;
  auto recorder = std::make_unique<sim::RecorderSimulator>(o);
  if (recorder->Start() != SocketStatus::Ok || !test::SaveDefaultSimSite(config.Config(), recorder->ControlPort()))
    return nullptr;
  return recorder;
}

TEST(WindowScreenshotTest, TheStatusLineShowsAChannelsRepeatedReport) {
  test::App();
  test::TempConfig config;
  // Every reconnect refused.
  const auto recorder = StartDefaultRecorder(config, 12, sim::FaultPlan{sim::Fault::BadHead, 5});
  ASSERT_TRUE(recorder);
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
  recorder->Stop();
}

// A recording camera's pane in either display mode: its caption in green at the top left and
// "REC" in red at the top right, over its picture.
TEST(WindowScreenshotTest, BothDisplayModesDrawTheCaptionAndRec) {
  test::App();
  for (const char* mode : {"GDI", "DIRECTDRAW"}) {
    SCOPED_TRACE(mode);
    test::TempConfig config;
    const auto recorder = StartDefaultRecorder(config, 250);
    ASSERT_TRUE(recorder);
    ViewerSettings settings;
    settings.SetDisplay(mode);
    settings.SetAutoPlay(false);
    MainWindowOptions options;
    options.notify = [](const QString&, const QString&) {};
    MainWindow window(settings, options);
    window.show();
    ASSERT_TRUE(window.ConnectDefaultSite());
    QTreeWidgetItem* site = nullptr;
    ASSERT_TRUE(test::WaitUntil(
        [&] {
          site = window.Tree()->topLevelItem(0);
          return site && site->childCount() == 1;
        },
        10000));
    ASSERT_TRUE(window.StartLiveCamera(site->child(0), true));
    const PaneFrame& pane = window.Video()->Display().frames[0];
    ASSERT_TRUE(test::WaitUntil(
        [&] {
          window.Video()->TakeFreshPictures();
          return window.Video()->Display().HasPicture(0) && pane.recording;
        },
        15000));
    test::WaitUntil([] { return false; }, 300);

    QWidget* surface = window.Video()->Surface();
    const auto* gl = qobject_cast<QOpenGLWidget*>(surface);
    const QImage shot = gl ? const_cast<QOpenGLWidget*>(gl)->grabFramebuffer() : surface->grab().toImage();
    const std::filesystem::path dir = std::filesystem::path(DVR_BINARY_DIR) / "artifacts" / "viewer";
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(shot.save(QString::fromStdString((dir / (std::string("caption-rec-") + mode + ".png")).string())));
    const PaneRect cell = GetPaneRect(shot.width(), shot.height(), window.Video()->PanesPerSide(), 0);
    int green = 0, red = 0;
    for (int y = cell.top; y < cell.top + 20; ++y)
      for (int x = cell.left; x < cell.right; ++x) {
        const QColor c = shot.pixelColor(x, y);
        green += c.green() > 200 && c.red() < 60 && c.blue() < 60 && x < cell.left + 100;
        red += c.red() > 200 && c.green() < 60 && c.blue() < 60 && x > cell.right - 100;
      }
    EXPECT_GT(green, 10) << "caption";
    EXPECT_GT(red, 10) << "REC";
    window.StopAllLiveChannels();
    recorder->Stop();
  }
}

// The window started on its default display mode draws with OpenGL only where graphics hardware
// draws it; on a software rasteriser (xvfb's Mesa) the painter draws, and the status line says why.
TEST(WindowScreenshotTest, ASoftwareRasteriserDrawsThePanesWithThePainter) {
  test::App();
  const OpenGlInfo gl = ProbeOpenGl();
  if (!gl.available) GTEST_SKIP() << "no OpenGL context on this display";
  test::TempConfig config;
  ViewerSettings settings;
  ASSERT_EQ(settings.Display(), "DIRECTDRAW");
  MainWindowOptions options;
  options.notify = [](const QString&, const QString& message) { ADD_FAILURE() << message.toStdString(); };
  MainWindow window(settings, options);
  window.show();
  const bool software = IsSoftwareRasteriser(gl.renderer);
  EXPECT_EQ(window.Video()->Mode(), software ? DisplayMode::Painter : DisplayMode::OpenGl) << gl.renderer;
  EXPECT_EQ(window.StatusLine()->text().toStdString(), ChooseDrawing(gl).why);
  EXPECT_EQ(settings.Display(), "DIRECTDRAW") << "a choice, not a failure: the settings stay";
  const std::filesystem::path dir = std::filesystem::path(DVR_BINARY_DIR) / "artifacts" / "viewer";
  std::filesystem::create_directories(dir);
  ASSERT_TRUE(window.grab().toImage().save(QString::fromStdString((dir / "drawing-path.png").string())));
}

// Qt's offscreen platform, given an X display, hands out OpenGL contexts but cannot show an OpenGL
// widget. The program started there on its default (fast) display mode draws its panes without
// OpenGL and shows the live pictures, instead of ending inside Qt. Asked to, it counts the pictures
// its panes presented, and those handed to them, and says so at exit.
TEST(WindowScreenshotTest, TheProgramDrawsWithoutOpenGlWhereThePlatformCannotShowIt) {
  if (!qEnvironmentVariableIsSet("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
  test::App();
  test::TempConfig config;
  const auto recorder = StartDefaultRecorder(config, 50);
  ASSERT_TRUE(recorder);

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
  env.emplace_back("DVR_PRESENTED_PICTURES=0");
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = TELVISTA_PATH, shotArg = shot.toStdString();
  std::string screenshotFlag = "--screenshot", timeoutFlag = "--timeout", timeout = "30";
  char* argv[] = {program.data(), screenshotFlag.data(), shotArg.data(), timeoutFlag.data(), timeout.data(), nullptr};
  const std::string errors = (dir / "offscreen-platform.stderr").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (!test::WaitForExit(pid, 60000, &status)) FAIL() << "the program did not end";
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const QImage image(shot);
  ASSERT_FALSE(image.isNull());
  // The camera's pane shows its moving picture, not a blank one.
  QSet<QRgb> colours;
  for (int y = 0; y < image.height(); y += 8)
    for (int x = 0; x < image.width(); x += 8) colours.insert(image.pixel(x, y));
  EXPECT_GT(colours.size(), 40);
  // The screenshot waits for a moving picture: more than one new picture was presented.
  QFile log(QString::fromStdString(errors));
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QString said = QString::fromUtf8(log.readAll());
  const qsizetype at = said.indexOf("presented pictures: ");
  ASSERT_GE(at, 0) << said.toStdString();
  const long presented = said.mid(at + 20).section(' ', 0, 0).toLong();
  EXPECT_GT(presented, 1) << said.toStdString();
  // Every picture presented was handed to a pane first (the count runs from the start).
  ASSERT_EQ(said.mid(at + 20).section(' ', 1, 1), "of") << said.toStdString();
  EXPECT_GE(said.mid(at + 20).section(' ', 2, 2).toLong(), presented) << said.toStdString();
  recorder->Stop();
}

}  // namespace
}  // namespace dvr::viewer
