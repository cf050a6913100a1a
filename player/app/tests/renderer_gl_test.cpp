// Under a real X server (xvfb-run): the OpenGL drawing path shows the same picture as the QPainter
// path, and the Rewindor program shows a recording's pictures.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QFile>
#include <QProcess>
#include <QScreen>
#include <QImage>

#include "display/opengl_probe.h"
#include "player/app/rewindor_app.h"
#include "player/app/tests/player_app_test_support.h"
#include "player/app/video_renderer.h"

namespace dvr::player {
namespace {

using test::App;
using test::WaitUntil;

// Where screenshots are kept for a look.
std::filesystem::path Artifacts() {
  const std::filesystem::path dir = std::filesystem::path(DVR_BINARY_DIR) / "artifacts" / "player";
  std::filesystem::create_directories(dir);
  return dir;
}

bool OnX() { return qgetenv("QT_QPA_PLATFORM") == "xcb" || (qEnvironmentVariableIsSet("DISPLAY") && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM")); }

TEST(RendererPaths, OpenGlEqualsQPainterWithinATolerance) {
  App();
  if (!OnX()) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
  if (!GlPictureSurface::Available()) GTEST_SKIP() << "no OpenGL context on this display";
  struct Size {
    int w, h;
    QSize widget;
  };
  for (const Size s : {Size{352, 288, {352, 288}}, Size{704, 576, {352, 288}}, Size{320, 240, {640, 480}}}) {
    LatestPicture source;
    source.Accept(1);
    const auto yuy2 = test::BarsPicture(s.w, s.h);
    source.Put(1, yuy2.data(), s.w, s.h);
    VideoRenderer gl(source, RendererKind::OpenGl, nullptr);
    VideoRenderer plain(source, RendererKind::Painter, nullptr);
    for (VideoRenderer* r : {&gl, &plain}) {
      r->resize(s.widget);
      r->show();
      r->Refresh();
    }
    ASSERT_TRUE(WaitUntil([&] { return gl.surface()->isVisible() && plain.surface()->isVisible(); }));
    App().processEvents();
    ASSERT_EQ(gl.kind(), RendererKind::OpenGl) << "the OpenGL surface failed";
    auto* surface = qobject_cast<QOpenGLWidget*>(gl.surface());
    ASSERT_TRUE(surface);
    const QImage a = surface->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    const QImage b = plain.surface()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(a.size(), b.size());
    // Nearest-pixel scaling on both; rounding and the text's anti-aliasing may differ a little.
    int far = 0;
    for (int y = 0; y < a.height(); ++y)
      for (int x = 0; x < a.width(); ++x) {
        const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
        const int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
        far += d > 3;
      }
    EXPECT_LT(far, a.width() * a.height() / 100) << s.w << "x" << s.h << " in " << s.widget.width();
    // And both show the picture (not black): a bar's colour at the top left.
    EXPECT_GT(qRed(a.pixel(2, 2)) + qGreen(a.pixel(2, 2)) + qBlue(a.pixel(2, 2)), 300);
  }
}

// The program on a recording: the window takes the pictures' own size (a two-stream file's head
// gives its sub stream's; its main stream is shown), fitted to the screen (1280 x 1024 here), and
// shows each picture whole (its colour bands run from red to blue) on both paths.
TEST(RewindorProgram, ShowsTheFilesWholePictures) {
  App();
  if (!OnX()) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
  test::TestFolder folder;
  const std::filesystem::path artifacts = Artifacts();
  const struct {
    const char* kind;
    int frames;
    QSize picture;
  } files[] = {
      {"v2-mpeg4-704x576", 50, {704, 576}},
      {"v2-h264-dual", 10, {1920, 1080}},
      {"v2-mpeg4-432x240-dual", 10, {1280, 720}},
  };
  for (const auto& f : files) {
    const auto file = test::MakeRecording(f.kind, folder.path() / (std::string(f.kind) + ".dvr"), f.frames);
    for (const char* renderer : {"opengl", "painter"}) {
      SCOPED_TRACE(std::string(f.kind) + " " + renderer);
      const QString shot = QString::fromStdString((artifacts / ("rewindor-" + std::string(f.kind) + "-" + renderer +
                                                                 ".png")).string());
      QProcess p;
      if (QString(renderer) == "opengl") {
        // The OpenGL driver is unloaded when the program's context ends, so the sanitizer cannot
        // name the driver's own allocations that it still holds at exit; the painter run below
        // keeps leak detection for the program itself.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0");
        p.setProcessEnvironment(env);
      }
      p.setProgram(REWINDOR_PATH);
      p.setArguments({"--screenshot", shot, "--timeout", "30", "--renderer", renderer, "--no-associate",
                      QString::fromStdString(file.string())});
      p.start();
      ASSERT_TRUE(p.waitForFinished(60000));
      EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
      EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()).trimmed(), shot);
      QImage image(shot);
      ASSERT_FALSE(image.isNull());
      // The window fits the screen; a picture that fits is shown at its size.
      EXPECT_LE(image.width(), 1280);
      EXPECT_LE(image.height(), 1024);
      if (f.picture.width() <= 1280) {
        EXPECT_GE(image.width(), f.picture.width());
      }
      // The picture area is not one flat colour, and shows the whole pattern.
      QSet<QRgb> colours;
      for (int y = image.height() / 4; y < image.height() * 3 / 4; y += 20)
        for (int x = 10; x < image.width() - 10; x += 20) colours.insert(image.pixel(x, y));
      EXPECT_GT(colours.size(), 20);
      // The bands run from red to blue across the whole picture (scrolling as it plays): a corner
      // of it, or garbled blocks, have no blue band.
      int red = 0, blue = 0;
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, image.height() / 2);
        red += c.red() > c.blue() + 40;
        blue += c.blue() > c.red() + 40;
      }
      EXPECT_GT(red, image.width() / 8);
      EXPECT_GT(blue, image.width() / 8);
    }
  }
}

// Qt's offscreen platform, given an X display, hands out OpenGL contexts but cannot show an OpenGL
// widget. Asked for OpenGL there, the program draws with the painter and shows the file's
// pictures, instead of ending inside Qt.
TEST(RewindorProgram, DrawsWithThePainterWhereThePlatformCannotShowOpenGl) {
  App();
  if (!qEnvironmentVariableIsSet("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
  test::TestFolder folder;
  const auto file = test::MakeRecording("v2-mpeg4-704x576", folder.path() / "offscreen.dvr", 50);
  const QString shot = QString::fromStdString((Artifacts() / "rewindor-offscreen-platform.png").string());
  QFile::remove(shot);
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  p.setProcessEnvironment(env);
  p.setProgram(REWINDOR_PATH);
  p.setArguments({"--screenshot", shot, "--timeout", "30", "--renderer", "opengl", "--no-associate",
                  QString::fromStdString(file.string())});
  p.start();
  ASSERT_TRUE(p.waitForFinished(60000));
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << p.readAllStandardError().toStdString();
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  const QImage image(shot);
  ASSERT_FALSE(image.isNull());
  QSet<QRgb> colours;
  for (int y = image.height() / 4; y < image.height() * 3 / 4; y += 20)
    for (int x = 10; x < image.width() - 10; x += 20) colours.insert(image.pixel(x, y));
  EXPECT_GT(colours.size(), 20);
}

class RewindorWindowOnX : public test::WindowTest {
 protected:
  void SetUp() override {
    App();
    if (!OnX()) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
  }
};

// Without a window manager (xvfb has none) the full-screen window still covers the screen from its
// corner, shows the picture, and Escape leaves it.
TEST_F(RewindorWindowOnX, FullScreenCoversTheScreenAndEscapeLeavesIt) {
  MakeWindow(DefaultSetup());
  OpenAndWaitForPicture(Recording("v2-h264", 400));
  QMouseEvent right(QEvent::MouseButtonPress, QPointF(5, 5), window->Renderer()->mapToGlobal(QPointF(5, 5)),
                    Qt::RightButton, Qt::RightButton, Qt::NoModifier);
  QApplication::sendEvent(window->Renderer(), &right);
  ASSERT_TRUE(window->FullScreenOn());
  FullScreenWindow* full = window->FullScreen();
  const QRect screen = full->screen()->geometry();
  ASSERT_TRUE(WaitUntil([&] { return full->isVisible() && full->geometry() == screen; }))
      << full->geometry().width() << "x" << full->geometry().height();
  EXPECT_EQ(full->geometry().topLeft(), QPoint(0, 0));
  ASSERT_TRUE(WaitUntil([&] { return full->renderer()->shown().HasPicture(); }));
  WaitUntil([] { return false; }, std::chrono::milliseconds(200));
  const QImage shot = full->grab().toImage();
  ASSERT_TRUE(shot.save(QString::fromStdString((Artifacts() / "rewindor-full-screen.png").string())));
  EXPECT_EQ(shot.size(), screen.size());
  const QColor centre = shot.pixelColor(shot.width() / 2, shot.height() / 2);
  EXPECT_GT(centre.red() + centre.green() + centre.blue(), 100) << "the picture, not black";

  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(full, &escape);
  EXPECT_FALSE(window->FullScreenOn());
  EXPECT_FALSE(full->isVisible());
  EXPECT_TRUE(window->isVisible());
}

// The drawing path a plain start takes: QPainter where OpenGL rasterises on the processor (as
// xvfb's Mesa does), OpenGL where graphics hardware draws.
TEST_F(RewindorWindowOnX, ASoftwareRasteriserDrawsWithThePainter) {
  const OpenGlInfo gl = ProbeOpenGl();
  if (!gl.available) GTEST_SKIP() << "no OpenGL context on this display";
  RewindorOptions options;
  RewindorSession session(options);
  EXPECT_EQ(session.window().Renderer()->kind(),
            IsSoftwareRasteriser(gl.renderer) ? RendererKind::Painter : RendererKind::OpenGl)
      << gl.renderer;
}

// A long clip path in the status bar, on screen: its end stays visible.
TEST_F(RewindorWindowOnX, ALongStatusShowsItsEndOnScreen) {
  PlayerWindowSetup setup = DefaultSetup();
  setup.clipFolder = folder.path() / std::string(50, 'c') / std::string(50, 'd');
  std::filesystem::create_directories(setup.clipFolder);
  MakeWindow(setup);
  OpenAndWaitForPicture(Recording("v2-h264", 400));
  window->RunCommand(cmd::kRecord);
  window->RunCommand(cmd::kRecord);
  WaitUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_TRUE(window->ShownStatusText().endsWith(QString::fromUtf8("录制完成")));
  const QImage shot = window->grab().toImage();
  ASSERT_TRUE(shot.save(QString::fromStdString((Artifacts() / "rewindor-long-status.png").string())));
}

// On a 1280 x 1024 screen a 1920 x 1080 file fills the width; a 704 x 576 file opened after it
// gets the window it gets alone, its picture unstretched.
TEST_F(RewindorWindowOnX, ASmallerFileAfterALargeOneGetsItsOwnWindow) {
  const auto large = Recording("v2-h264-1920x1080");
  const auto small = Recording("v2-mpeg4-704x576", 6);
  MakeWindow(DefaultSetup());
  const QSize alone = OpenAndWaitForLayout(small, 704);
  MakeWindow(DefaultSetup());
  ASSERT_NE(OpenAndWaitForLayout(large, 1920), alone);
  EXPECT_EQ(OpenAndWaitForLayout(small, 704), alone);
  EXPECT_EQ(window->Renderer()->size(), QSize(704, 576));
  const QImage shot = window->grab().toImage();
  ASSERT_TRUE(shot.save(QString::fromStdString((Artifacts() / "rewindor-small-after-large.png").string())));
}

TEST(OpenGlProbe, SoftwareRasterisersByName) {
  const std::pair<const char*, bool> names[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true}, {"softpipe", true}, {"Software Rasterizer", true},
      {"Mesa DRI swrast", true}, {"AMD Radeon RX 580 (polaris10, LLVM 15.0.6, DRM 3.49, 6.1.0)", false},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false}, {"", false}};
  for (const auto& [name, software] : names) EXPECT_EQ(IsSoftwareRasteriser(name), software) << name;
}

// Both programs choose their surface by this: OpenGL only where a context exists and graphics
// hardware draws, and the reason is one line naming the path.
TEST(OpenGlProbe, OpenGlIsChosenOnlyWhereHardwareDraws) {
  const struct {
    OpenGlInfo gl;
    bool openGl, software;
    const char* says;
  } cases[] = {{{false, ""}, false, false, "Painter drawing: no OpenGL"},
               {{true, "llvmpipe (LLVM 15.0.6, 256 bits)"}, false, true, "Painter drawing: OpenGL here is software (llvmpipe)"},
               {{true, "AMD Radeon RX 580 (polaris10)"}, true, false, "OpenGL drawing (AMD Radeon RX 580)"}};
  for (const auto& c : cases) {
    const DrawingChoice choice = ChooseDrawing(c.gl);
    EXPECT_EQ(choice.openGl, c.openGl) << c.gl.renderer;
    EXPECT_EQ(choice.softwareRasteriser, c.software) << c.gl.renderer;
    EXPECT_NE(choice.why.find(c.says), std::string::npos) << choice.why;
    EXPECT_EQ(ChooseRenderer(c.gl), c.openGl ? RendererKind::OpenGl : RendererKind::Painter);
  }
}

}  // namespace
}  // namespace dvr::player
