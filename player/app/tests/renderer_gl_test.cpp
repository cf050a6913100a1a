// Under a real X server (xvfb-run): the OpenGL drawing path shows the same picture as the QPainter
// path, and the Rewindor program shows a recording's pictures.
#include <gtest/gtest.h>

#include <QProcess>
#include <QImage>

#include "player/app/tests/player_app_test_support.h"
#include "player/app/video_renderer.h"

namespace dvr::player {
namespace {

using test::App;
using test::WaitUntil;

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
    source.Put(1, yuy2.data(), s.w, s.h, 0);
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

TEST(RewindorProgram, ShowsTheFilesPictures) {
  App();
  if (!OnX()) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
  test::TestFolder folder;
  const auto file = test::MakeRecording("v2-mpeg4-704x576", folder.path() / "sample.dvr", 50);
  const QString shot = QString::fromStdString((folder.path() / "shot.png").string());
  for (const char* renderer : {"opengl", "painter"}) {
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
    p.setArguments({"--screenshot", shot, "--timeout", "30", "--renderer", renderer,
                    QString::fromStdString(file.string())});
    p.start();
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << renderer << p.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()).trimmed(), shot);
    QImage image(shot);
    ASSERT_FALSE(image.isNull());
    // The window took the picture's size, and the picture area is not one flat colour.
    EXPECT_GE(image.width(), 704);
    EXPECT_GE(image.height(), 576);
    QSet<QRgb> colours;
    for (int y = 60; y < 560; y += 20)
      for (int x = 10; x < 690; x += 20) colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 20) << renderer;
    std::filesystem::remove(shot.toStdString());
  }
}

}  // namespace
}  // namespace dvr::player
