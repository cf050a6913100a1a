// The viewer's window on a real X server (xvfb-run) at 1024 x 768, 1280 x 1024 and 1600 x 1200,
// through its three screens: live pictures from the recorder simulator, a local recording playing
// with the transport strip (fast, step, snapshot, print and pause on the way), and the recording
// search (Date dialog, time bar). Each screen is kept as a screenshot in the build folder's
// artifacts/viewer and checked: every picture control shows a picture (no plain placeholder
// square), the frame line runs round the video area and nowhere else, no control pokes out from
// under the time bar, and every picture the window asked for on the way is in the resource at the
// size of its control.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QLabel>
#include <QPrinter>
#include <QPushButton>
#include <QTreeWidget>
#include <filesystem>
#include <set>
#include <unistd.h>

#include "tools/fixtures/recording_fixtures.h"
#include "tools/recorder-sim/recorder_simulator.h"
#include "tools/recorder-sim/tests/sample_recordings.h"
#include "decoding/decoder_registry.h"
#include "viewer/app/control/command_table.h"
#include "viewer/app/playback/date_dialog.h"
#include "viewer/app/playback/local_playback.h"
#include "viewer/app/playback/recording_search.h"
#include "viewer/app/playback/time_bar.h"
#include "viewer/app/settings/bitmap_button.h"
#include "viewer/app/settings/viewer_bitmaps.h"
#include "viewer/app/tests/viewer_test_support.h"
#include "viewer/app/window/main_dialog.h"
#include "viewer/app/window/main_window.h"
#include "viewer/app/window/skin_painter.h"

namespace dvr::viewer {
namespace {

namespace fs = std::filesystem;

struct Screen {
  int width;
  int height;
};

std::string Name(const Screen& s) { return std::to_string(s.width) + "x" + std::to_string(s.height); }

QDate TodayUtc() { return QDateTime::currentDateTimeUtc().date(); }

class ViewerScreensTest : public ::testing::TestWithParam<Screen> {
 protected:
  // The recorder's live stream and the local file, made once for the three screens.
  static void SetUpTestSuite() {
    InitVideoDecoding();
    media_ = fs::temp_directory_path() / ("dvr-viewer-screens-" + std::to_string(::getpid()));
    fs::create_directories(media_);
    ASSERT_EQ(fixtures::MakeFixture(*fixtures::FindFixtureKind("v2-h264"), media_ / "live.dvr", 100), "");
    ASSERT_EQ(fixtures::MakeFixture(*fixtures::FindFixtureKind("v2-h264"), media_ / "local.dvr", 150), "");
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove_all(media_, ec);
  }
  void SetUp() override {
    test::App();
    settings_.SetDisplay("GDI");
    settings_.SetAutoPlay(true);
    artifacts_ = fs::path(DVR_BINARY_DIR) / "artifacts" / "viewer";
    fs::create_directories(artifacts_);
  }
  void TearDown() override {
    window_.reset();
    if (recorder_) recorder_->Stop();
  }

  // A recording of camera `camera` today from hh:mm that the recorder's index gives `seconds`.
  void StoreRecording(int camera, int h, int m, uint32_t seconds) {
    const std::string day = DateDialogDayText(TodayUtc()).substr(0, 8);
    sim::testing::StoreSampleRecording(config_.Root() / "store", 'C', day, camera, h, m, 0, seconds);
  }

  void StartRecorder() {
    sim::SimulatorOptions o;
    o.live = media_ / "live.dvr";
    o.cameras = 4;
    o.store = config_.Root() / "store";
    recorder_ = std::make_unique<sim::RecorderSimulator>(std::move(o));
    ASSERT_EQ(recorder_->Start(), SocketStatus::Ok);
    ASSERT_TRUE(test::SaveDefaultSimSite(config_.Config(), recorder_->ControlPort()));
  }

  void MakeWindow(const Screen& s) {
    MainWindowOptions o;
    o.screenWidth = s.width;
    o.screenHeight = s.height;
    o.videoArea = ComputeVideoArea(s.width, s.height);
    o.notify = [this](const QString&, const QString& text) { messages_.push_back(text); };
    o.reloginSettle = std::chrono::milliseconds(0);
    window_ = std::make_unique<MainWindow>(settings_, o);
    FileDialogs d;
    d.open = [this](QWidget*, const QString&, const QString&) { return QString::fromStdString(localFile_.string()); };
    d.save = [](QWidget*, const QString&, const QString&) { return QString(); };  // cancelled
    d.print = [](QWidget*, QPrinter&) { return false; };
    window_->SetFileDialogs(d);
    window_->findChild<MainDialog*>()->SetMenuPresenter([](const MenuModel&, QPoint) {});
    window_->show();
    window_->SetOperatorLoggedIn(true);
  }

  bool PanesShowPictures(std::initializer_list<int> panes) {
    return test::WaitUntil(
        [&] {
          window_->Video()->TakeFreshPictures();
          for (int p : panes)
            if (!window_->Video()->Display().HasPicture(p)) return false;
          return true;
        },
        15000);
  }

  // Grabs the window (after the flashes of pressed looks have ended) and keeps it as an artifact.
  QImage Shot(const Screen& s, const char* screen) {
    test::WaitUntil([] { return false; }, 150);
    const QImage shot = window_->grab().toImage();
    const fs::path file = artifacts_ / ("screen-" + Name(s) + "-" + screen + ".png");
    EXPECT_TRUE(shot.save(QString::fromStdString(file.string()), "PNG", 80)) << file;  // quick compression
    return shot;
  }

  // Every picture control on screen shows a picture: its place in the shot has more than one
  // colour (a missing picture is one plain square).
  void ExpectNoPlaceholders(const QImage& shot, const char* screen) {
    std::vector<QWidget*> controls;
    for (auto* b : window_->findChildren<BitmapButton*>()) controls.push_back(b);
    for (auto* l : window_->findChildren<QLabel*>())
      if (l->objectName().startsWith("decoration")) controls.push_back(l);
    int checked = 0;
    for (QWidget* c : controls) {
      if (!c->isVisible()) continue;
      const QRect r = QRect(c->mapTo(window_.get(), QPoint(0, 0)), c->size()).intersected(shot.rect());
      std::set<QRgb> colours;
      for (int y = r.top(); y <= r.bottom() && colours.size() < 2; ++y)
        for (int x = r.left(); x <= r.right() && colours.size() < 2; ++x) colours.insert(shot.pixel(x, y));
      EXPECT_GE(colours.size(), 2u) << screen << ": " << c->objectName().toStdString() << " is a plain square";
      ++checked;
    }
    EXPECT_GT(checked, 10) << screen;
  }

  static inline fs::path media_;
  test::TempConfig config_;
  ViewerSettings settings_;
  fs::path artifacts_;
  fs::path localFile_;
  std::unique_ptr<sim::RecorderSimulator> recorder_;
  std::unique_ptr<MainWindow> window_;
  std::vector<QString> messages_;
};

TEST_P(ViewerScreensTest, LiveLocalPlaybackAndSearchScreensShowEveryPicture) {
  const Screen s = GetParam();
  StoreRecording(1, 1, 0, 3600);
  StoreRecording(2, 9, 30, 3000);
  StartRecorder();
  localFile_ = media_ / "local.dvr";
  MakeWindow(s);

  // Live: the default site's four cameras play in the 2 x 2 grid.
  ASSERT_TRUE(window_->ConnectDefaultSite());
  ASSERT_TRUE(test::WaitUntil([&] { return window_->Grid().PanesInUse() == 4; }, 10000));
  ASSERT_TRUE(PanesShowPictures({0, 1, 2, 3}));
  const QImage live = Shot(s, "live");
  ExpectNoPlaceholders(live, "live");

  // Focus, iris and zoom are labelled between their minus and plus (by the skin on the 1024-wide
  // screen, by decorations elsewhere): the label's light glyph colour is there.
  for (const auto& [minus, plus] : {std::pair{"ptzFocusFar", "ptzFocusNear"}, std::pair{"ptzIrisOpen", "ptzIrisClose"},
                                    std::pair{"ptzZoomWide", "ptzZoomTele"}}) {
    const QRect left = window_->findChild<QWidget*>(minus)->geometry();
    const QRect right = window_->findChild<QWidget*>(plus)->geometry();
    int glyph = 0;
    for (int y = left.top(); y <= left.bottom(); ++y)
      for (int x = left.right() + 1; x < right.left(); ++x) glyph += live.pixelColor(x, y) == QColor(0xD8, 0xE0, 0xF0);
    EXPECT_GT(glyph, 40) << minus;
  }

  // The frame line lies one pixel round the video area, and no other pixel of the skin round the
  // area has its colour (a line drawn for another screen would show there).
  const QRect frame = SkinFrameLine(ComputeVideoArea(s.width, s.height));
  for (int x = frame.left(); x <= frame.right(); ++x)
    for (int y : {frame.top(), frame.bottom()}) ASSERT_EQ(live.pixelColor(x, y), kSkinFrameColour) << x << "," << y;
  for (int y = frame.top(); y <= frame.bottom(); ++y)
    for (int x : {frame.left(), frame.right()}) ASSERT_EQ(live.pixelColor(x, y), kSkinFrameColour) << x << "," << y;
  // The skin from the screen's corner to 3 pixels past the frame (the side controls start further);
  // a line in a stretched picture would be smoothed, so near colours count too.
  int strays = 0;
  for (int y = 0; y <= frame.bottom() + 3; ++y)
    for (int x = 0; x <= frame.right() + 3; ++x)
      if (!frame.contains(x, y) && test::ColourDistance(live.pixelColor(x, y), kSkinFrameColour) < 48) ++strays;
  EXPECT_EQ(strays, 0);

  // Local playback: the open button puts the file into the next free pane (the grid grows to
  // 3 x 3); fast, play, step, snapshot and print (both dialogs cancelled) show their looks, and
  // the strip is left playing.
  ASSERT_TRUE(window_->RunCommand(kCmdOpenFile));
  ASSERT_EQ(window_->Grid().Kind(4), PaneKind::Local);
  ASSERT_TRUE(PanesShowPictures({4}));
  for (int id : {kCmdFast, kCmdPlayPause, kCmdStep, kCmdSnapshot, kCmdPrint, kCmdPlayPause}) ASSERT_TRUE(window_->RunCommand(id)) << id;
  ExpectNoPlaceholders(Shot(s, "local"), "local");

  // The search: "远程文件" on the site, today in the Date dialog, the time bar with the indexes.
  QTreeWidgetItem* site = window_->Tree()->topLevelItem(0);
  window_->Tree()->setCurrentItem(site);
  ASSERT_TRUE(window_->RunCommand(kCmdSiteRemoteFiles));
  auto* dialog = window_->findChild<DateDialog*>("dateDialog");
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(test::WaitUntil([&] { return dialog->Calendar()->Circled(TodayUtc()); }, 5000));
  test::WaitUntil([] { return false; }, 100);
  EXPECT_TRUE(dialog->grab().save(QString::fromStdString((artifacts_ / ("screen-" + Name(s) + "-date.png")).string())));
  dialog->Calendar()->setSelectedDate(TodayUtc());
  dialog->findChild<QPushButton*>("ok")->click();
  RecordingSearch& search = window_->findChild<MainDialog*>()->Search();
  ASSERT_TRUE(test::WaitUntil([&] { return search.Bar() && search.Bar()->Slot(1).camera >= 0; }, 5000));
  TimeBar* bar = search.Bar();
  const QImage searching = Shot(s, "search");
  ExpectNoPlaceholders(searching, "search");
  // Whatever control lies where the time bar is sits wholly under it: nothing pokes out beside it
  // (a plain container draws nothing of its own).
  for (QWidget* w : window_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (w == bar || !w->isVisible() || !w->geometry().intersects(bar->geometry())) continue;
    if (w->metaObject() == &QWidget::staticMetaObject) continue;
    EXPECT_TRUE(bar->geometry().contains(w->geometry())) << w->objectName().toStdString() << " pokes out beside the time bar";
  }

  // The local pane stops from its strip.
  window_->Video()->SetSelectedPane(4);
  window_->DisplayState().selected_pane = 4;
  window_->LocalPlayers().RefreshTransport();
  ASSERT_TRUE(window_->RunCommand(kCmdStop));
  EXPECT_EQ(window_->Grid().Kind(4), PaneKind::Free);

  // Every picture the window asked for on the way is in the resource, at the size of each control
  // that showed it.
  test::WaitUntil([] { return false; }, 200);
  EXPECT_TRUE(MissingViewerBitmaps().empty());
  for (const auto& [id, sizes] : RequestedViewerBitmaps()) {
    ASSERT_TRUE(HasViewerBitmap(id)) << id;
    const QSize actual = ViewerBitmap(id, QSize()).size();
    for (const auto& [w, h] : sizes) EXPECT_EQ(actual, QSize(w, h)) << "picture " << id;
  }
  EXPECT_TRUE(messages_.empty()) << messages_.front().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Screens, ViewerScreensTest,
                         ::testing::Values(Screen{1024, 768}, Screen{1280, 1024}, Screen{1600, 1200}),
                         [](const ::testing::TestParamInfo<Screen>& i) { return Name(i.param); });

}  // namespace
}  // namespace dvr::viewer
