// The OpenGL display path under a real X server (xvfb-run): it shows what the plain path shows,
// within the rounding of the graphics card, and screenshots of 4, 9 and 36 panes are kept as
// artifacts in the build folder.
#include <gtest/gtest.h>

#include <QOpenGLWidget>
#include <filesystem>

#include "decoding/decoder_registry.h"
#include "tools/fixtures/recording_fixtures.h"
#include "display/picture_surface.h"
#include "viewer/app/panes/pane_grid.h"
#include "viewer/app/panes/video_area.h"
#include "viewer/app/control/command_table.h"
#include "viewer/app/playback/file_dialogs.h"
#include "viewer/app/settings/viewer_settings.h"
#include "viewer/app/tests/viewer_test_support.h"
#include "viewer/app/window/main_window.h"

namespace dvr::viewer {
namespace {

std::vector<uint8_t> QuadrantPicture(int w, int h) { return test::QuadrantYuy2(w, h); }

class GlPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::App();
    if (!GlPictureSurface::Available()) GTEST_SKIP() << "no OpenGL on this display";
  }

  static void Fill(VideoArea& area, int panes, const std::vector<uint8_t>& picture) {
    for (int k = 0; k < panes; ++k)
      area.Slots().Present(k, PanePicture{picture.data(), 352, 288, {}, false, 0, false});
    ASSERT_TRUE(test::WaitUntil([&] { return area.Display().HasPicture(panes - 1); }, 3000));
  }

  static QImage Grab(VideoArea& area) {
    if (auto* gl = qobject_cast<QOpenGLWidget*>(area.Surface())) return gl->grabFramebuffer();
    return area.Surface()->grab().toImage();
  }
};

TEST_F(GlPathTest, ShowsThePicturesThePlainPathShows) {
  const auto picture = QuadrantPicture(352, 288);
  VideoArea gl, gdi;
  for (VideoArea* a : {&gl, &gdi}) {
    a->resize(808, 657);
    a->SetPanesPerSide(3);
    a->show();
  }
  ASSERT_TRUE(gl.SetDisplayMode(DisplayMode::OpenGl));
  ASSERT_EQ(gl.Mode(), DisplayMode::OpenGl);
  Fill(gl, 9, picture);
  Fill(gdi, 9, picture);
  test::WaitUntil([] { return false; }, 200);  // let the surfaces initialise and paint
  ASSERT_EQ(gl.Mode(), DisplayMode::OpenGl) << "the OpenGL surface failed";
  const QImage a = Grab(gl), b = Grab(gdi);
  ASSERT_EQ(a.size(), b.size());
  int worst = 0, checked = 0;
  for (int pane = 0; pane < 9; ++pane) {
    const PaneRect r = GetPaneRect(808, 657, 3, pane);
    // Quadrant centres of every pane, away from grid lines, edges and texts.
    for (int qy : {1, 3})
      for (int qx : {1, 3}) {
        const QPoint p(r.left + r.Width() * qx / 4, r.top + r.Height() * qy / 4);
        worst = std::max(worst, test::ColourDistance(a.pixelColor(p), b.pixelColor(p)));
        ++checked;
      }
  }
  EXPECT_EQ(checked, 36);
  EXPECT_LE(worst, 3);
  // The caption stands in green at the top left of its pane, over the picture.
  gl.Slots().Present(4, PanePicture{picture.data(), 352, 288, "Cam 05", true, 0, false});
  ASSERT_TRUE(test::WaitUntil([&] { return gl.Display().frames[4].caption == "Cam 05"; }, 3000));
  test::WaitUntil([] { return false; }, 100);
  const QImage captioned = Grab(gl);
  const PaneRect p4 = GetPaneRect(808, 657, 3, 4);
  int green = 0, red = 0;
  for (int y = p4.top; y < p4.top + 20; ++y)
    for (int x = p4.left; x < p4.right; ++x) {
      const QColor c = captioned.pixelColor(x, y);
      if (c.green() > 200 && c.red() < 60 && c.blue() < 60) ++green;
      if (c.red() > 200 && c.green() < 60 && c.blue() < 60 && x > p4.right - 100) ++red;
    }
  EXPECT_GT(green, 10);
  EXPECT_GT(red, 10);  // "REC"
  // And the colours are the picture's, not merely equal to each other.
  EXPECT_LE(test::ColourDistance(a.pixelColor(67, 55), test::Yuy2Colour(81, 90, 240)), 3);
  EXPECT_LE(test::ColourDistance(a.pixelColor(200, 164), test::Yuy2Colour(210, 16, 146)), 3);
}

TEST_F(GlPathTest, KeepsDrawingAfterMovingToAnotherWindow) {
  // Full screen moves the video area into another top-level window: a new context, new textures.
  const auto picture = QuadrantPicture(352, 288);
  QWidget first, second;
  auto* area = new VideoArea(&first);
  area->resize(808, 657);
  first.resize(808, 657);
  first.show();
  ASSERT_TRUE(area->SetDisplayMode(DisplayMode::OpenGl));
  Fill(*area, 4, picture);
  test::WaitUntil([] { return false; }, 150);
  area->setParent(&second);
  second.resize(1000, 800);
  area->resize(1000, 800);
  second.show();
  area->show();
  Fill(*area, 4, QuadrantPicture(352, 288));
  test::WaitUntil([] { return false; }, 150);
  ASSERT_EQ(area->Mode(), DisplayMode::OpenGl);
  const QImage shot = Grab(*area);
  EXPECT_LE(test::ColourDistance(shot.pixelColor(125, 100), test::Yuy2Colour(81, 90, 240)), 3);
  EXPECT_LE(test::ColourDistance(shot.pixelColor(875, 700), test::Yuy2Colour(210, 16, 146)), 3);
}

TEST_F(GlPathTest, ScreenshotsOfFourNineAndThirtySixPanes) {
  const auto picture = QuadrantPicture(352, 288);
  const std::filesystem::path dir = std::filesystem::path(DVR_BINARY_DIR) / "artifacts" / "viewer";
  std::filesystem::create_directories(dir);
  for (int n : {2, 3, 6}) {
    VideoArea area;
    area.resize(808, 657);
    area.SetPanesPerSide(n);
    area.show();
    ASSERT_TRUE(area.SetDisplayMode(DisplayMode::OpenGl));
    Fill(area, n * n, picture);
    test::WaitUntil([] { return false; }, 150);
    const QImage shot = Grab(area);
    const auto file = dir / ("gl-" + std::to_string(n * n) + "-panes.png");
    ASSERT_TRUE(shot.save(QString::fromStdString(file.string())));
    EXPECT_TRUE(std::filesystem::file_size(file) > 1000);
    // The last pane has its picture too.
    const PaneRect last = GetPaneRect(808, 657, n, n * n - 1);
    EXPECT_LE(test::ColourDistance(shot.pixelColor(last.left + last.Width() / 4, last.top + last.Height() / 4),
                                   test::Yuy2Colour(81, 90, 240)),
              3);
  }
}

// A recording cut from a two-stream channel, played in a pane through the real window: the pane
// shows the main stream's whole picture (its colour bands run from red to blue), scaled to the pane,
// on both display paths; screenshots are kept as artifacts.
TEST(LocalPaneOnX, ATwoStreamFileShowsItsMainStreamWholeInItsPane) {
  test::App();
  InitVideoDecoding();
  const std::filesystem::path dir = std::filesystem::path(DVR_BINARY_DIR) / "artifacts" / "viewer";
  std::filesystem::create_directories(dir);
  for (const char* display : {"GDI", "D3D"}) {
    SCOPED_TRACE(display);
    if (std::string(display) == "D3D" && !GlPictureSurface::Available()) continue;
    test::TempConfig config;
    const auto file = config.Root() / "two-stream.dvr";
    ASSERT_EQ(fixtures::MakeFixture(*fixtures::FindFixtureKind("v2-h264-dual"), file, 100), "");
    ViewerSettings settings;
    settings.SetDisplay(display);
    MainWindowOptions o;
    o.notify = [](const QString&, const QString& message) { ADD_FAILURE() << message.toStdString(); };
    MainWindow window(settings, o);
    window.show();
    window.SetOperatorLoggedIn(true);
    FileDialogs dialogs;
    dialogs.open = [&](QWidget*, const QString&, const QString&) { return QString::fromStdString(file.string()); };
    window.SetFileDialogs(dialogs);
    ASSERT_TRUE(window.RunCommand(kCmdOpenFile));
    ASSERT_TRUE(test::WaitUntil(
        [&] {
          window.Video()->TakeFreshPictures();
          return window.Video()->Display().frames[0].width == 1920;
        },
        20000));
    EXPECT_EQ(window.Video()->Display().frames[0].height, 1080);
    test::WaitUntil([] { return false; }, 200);
    QImage shot;
    if (auto* gl = qobject_cast<QOpenGLWidget*>(window.Video()->Surface())) shot = gl->grabFramebuffer();
    else shot = window.Video()->Surface()->grab().toImage();
    ASSERT_TRUE(shot.save(QString::fromStdString((dir / (std::string("local-two-stream-") + display + ".png")).string())));
    const int per = window.Video()->Display().perSide;
    const PaneRect r = GetPaneRect(shot.width(), shot.height(), per, 0);
    int red = 0, blue = 0;
    for (int x = r.left + 2; x < r.left + r.Width() - 2; ++x) {
      const QColor c = shot.pixelColor(x, r.top + r.Height() / 2);
      red += c.red() > c.blue() + 40;
      blue += c.blue() > c.red() + 40;
    }
    EXPECT_GT(red, r.Width() / 8);
    EXPECT_GT(blue, r.Width() / 8);
    window.RunCommand(kCmdStop);
  }
}

}  // namespace
}  // namespace dvr::viewer
