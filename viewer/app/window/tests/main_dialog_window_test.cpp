// The main window's command set on Qt's offscreen platform: the operator-login gate on every
// command, layout refusals, the audio menu, the live pane menu with the outputs and presets of
// the pane's recorder against the recorder simulator, PTZ from the panel, the drag strip, stop
// and disconnect from the menus, and the private messages as queued signals.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "tools/fixtures/recording_fixtures.h"
#include "tools/recorder-sim/recorder_simulator.h"
#include "viewer/app/control/layout_commands.h"
#include "viewer/app/control/ptz_panel.h"
#include "display/picture_surface.h"
#include "viewer/app/settings/viewer_bitmaps.h"
#include "viewer/app/settings/viewer_strings.h"
#include "viewer/app/sites/camera_tree_items.h"
#include "viewer/app/sites/connect_dialog.h"
#include "viewer/app/tests/viewer_test_support.h"
#include "viewer/app/window/main_dialog.h"
#include "viewer/app/window/main_window.h"
#include "viewer/app/window/tests/dialog_connect.h"
#include "viewer/protocol/control_header.h"

namespace dvr::viewer {
namespace {

class MainDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::App();
    settings_.SetDisplay("GDI");
  }

  MainDialog& Dialog() {
    auto* d = window_->findChild<MainDialog*>();
    EXPECT_NE(d, nullptr);
    return *d;
  }

  void MakeWindow() {
    MainWindowOptions o;
    o.videoArea = VideoAreaRect{};  // 808 x 657 at (9, 9)
    o.notify = [this](const QString& title, const QString& message) { messages_.push_back({title, message}); };
    o.reloginSettle = std::chrono::milliseconds(0);
    window_ = std::make_unique<MainWindow>(settings_, o);
    window_->show();
    Dialog().SetMenuPresenter([this](const MenuModel& m, QPoint at) {
      shown_.push_back(m);
      shownAt_.push_back(at);
    });
  }

  void LogIn() { window_->SetOperatorLoggedIn(true); }

  test::TempConfig config_;
  ViewerSettings settings_;
  std::unique_ptr<MainWindow> window_;
  std::vector<std::pair<QString, QString>> messages_;
  std::vector<MenuModel> shown_;
  std::vector<QPoint> shownAt_;
};

TEST_F(MainDialogTest, EveryCommandWaitsForTheOperatorLogin) {
  MakeWindow();
  int asked = 0;
  window_->SetOperatorLoginPrompt([&] { return ++asked, false; });
  const int ids[] = {1023, 1022, 1024, 1029, 1027, 1025, 32803, 1021, 1123, 32784, 32797, 32792, 1026, 5999, 6000,
                     6035, 1093, 62915, 62931, 62815, 65000, 65016, 65432, 32808, 32812, 32798, 32799, 32800, 32804,
                     32810, 32814};
  for (int id : ids) {
    EXPECT_TRUE(window_->Commands().Has(id)) << id;
    EXPECT_FALSE(window_->RunCommand(id)) << id;
  }
  EXPECT_EQ(asked, static_cast<int>(std::size(ids)));
  EXPECT_EQ(window_->Grid().PanesPerSide(), 2);
  EXPECT_TRUE(shown_.empty());
  // Ids of other commands are ignored without a question.
  EXPECT_FALSE(window_->RunCommand(4242));
  EXPECT_EQ(asked, static_cast<int>(std::size(ids)));

  // After one successful login the same command runs at once, later ones without asking.
  window_->SetOperatorLoginPrompt([&] { return ++asked, true; });
  EXPECT_TRUE(window_->RunCommand(1026));
  EXPECT_EQ(shown_.size(), 1u);
  EXPECT_TRUE(window_->RunCommand(1022));
  EXPECT_EQ(asked, static_cast<int>(std::size(ids)) + 1);
  EXPECT_EQ(window_->Grid().PanesPerSide(), 3);
}

TEST_F(MainDialogTest, LayoutsAreRefusedWhileHiddenPanesPlayAndIgnoredWhileEnlarged) {
  MakeWindow();
  LogIn();
  ASSERT_TRUE(window_->RunCommand(1024));
  window_->Grid().SetKind(12, PaneKind::Live);
  EXPECT_TRUE(window_->RunCommand(1022));
  EXPECT_EQ(window_->Grid().PanesPerSide(), 4);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].first, QString::fromUtf8("请先停止播放"));
  EXPECT_EQ(messages_[0].second, QString::fromUtf8("请停止画面9之后正在播放的画面"));

  window_->Grid().SetKind(12, PaneKind::Free);
  window_->Grid().SetKind(5, PaneKind::Live);
  window_->DisplayState().selected_pane = 5;
  EXPECT_TRUE(window_->RunCommand(1022));
  EXPECT_EQ(window_->Grid().PanesPerSide(), 3);
  EXPECT_EQ(window_->DisplayState().selected_pane.load(), 0);
  EXPECT_EQ(Dialog().LastClickPoint(), QPoint(1, 1));

  // While a pane is enlarged no layout button does anything.
  window_->ToggleEnlarged(5);
  ASSERT_TRUE(window_->DisplayState().enlarged.load());
  for (int id : {1023, 1024, 1029, 1027}) EXPECT_TRUE(window_->RunCommand(id));
  EXPECT_EQ(window_->Grid().PanesPerSide(), 3);
  EXPECT_TRUE(window_->DisplayState().enlarged.load());
  EXPECT_EQ(messages_.size(), 1u);
  // The enlarge button restores; on a free pane it does nothing.
  EXPECT_TRUE(window_->RunCommand(32784));
  EXPECT_FALSE(window_->DisplayState().enlarged.load());
  EXPECT_TRUE(window_->RunCommand(32784));  // last clicked pane 0 is free
  EXPECT_FALSE(window_->DisplayState().enlarged.load());
  window_->Grid().SetKind(5, PaneKind::Free);
}

TEST_F(MainDialogTest, AudioMenuCheckMovesBetweenPanes) {
  MakeWindow();
  LogIn();
  ASSERT_TRUE(window_->RunCommand(1029));  // 25 panes
  ASSERT_TRUE(window_->RunCommand(1026));
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0].size(), 26u);  // mute + 25 panes
  // It opens upwards: its bottom at the button's top, 25 pixels in from the button's left edge.
  const QPoint buttonTop = Dialog().SoundButton()->mapToGlobal(QPoint(25, 0));
  EXPECT_EQ(shownAt_[0].x(), buttonTop.x());
  EXPECT_LT(shownAt_[0].y(), buttonTop.y() - 26 * 10);
  EXPECT_TRUE(Dialog().SoundButton()->Released());  // the off image

  ASSERT_TRUE(window_->RunCommand(6003));
  ASSERT_TRUE(window_->RunCommand(6004));
  EXPECT_EQ(window_->DisplayState().audio_pane.load(), 4);
  EXPECT_FALSE(Dialog().SoundButton()->Released());
  ASSERT_TRUE(window_->RunCommand(1026));
  EXPECT_FALSE(FindMenuEntry(shown_.back(), 6003)->checked);
  EXPECT_TRUE(FindMenuEntry(shown_.back(), 6004)->checked);
  ASSERT_TRUE(window_->RunCommand(5999));
  EXPECT_EQ(window_->DisplayState().audio_pane.load(), -1);
  EXPECT_TRUE(Dialog().SoundButton()->Released());

  // Pane 20's sound goes when the layout shrinks to 16 panes.
  ASSERT_TRUE(window_->RunCommand(6020));
  ASSERT_TRUE(window_->RunCommand(1024));
  EXPECT_EQ(window_->DisplayState().audio_pane.load(), -1);
  ASSERT_TRUE(window_->RunCommand(1026));
  EXPECT_EQ(FindMenuEntry(shown_.back(), 6016), nullptr);
}

TEST_F(MainDialogTest, DragStripAboveTheVideoArea) {
  MakeWindow();
  QTest::mousePress(window_.get(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  EXPECT_EQ(Dialog().DragsStarted(), 1);
  QTest::mousePress(window_.get(), Qt::LeftButton, Qt::NoModifier, QPoint(900, 5));  // right of the video area
  EXPECT_EQ(Dialog().DragsStarted(), 1);
}

TEST_F(MainDialogTest, DisplayModeRequestsArriveQueued) {
  MakeWindow();
  ASSERT_EQ(window_->Video()->Mode(), DisplayMode::Painter);
  // Another thread asks for the fast path: nothing happens inside the emit, the window's own
  // thread switches (or, without OpenGL, falls back and says so).
  emit Dialog().DisplayModeRequested("DIRECTDRAW");
  EXPECT_EQ(window_->Video()->Mode(), DisplayMode::Painter);
  EXPECT_TRUE(messages_.empty());
  if (GlPictureSurface::Available()) {
    EXPECT_TRUE(test::WaitUntil([&] { return window_->Video()->Mode() == DisplayMode::OpenGl; }, 1000));
  } else {
    EXPECT_TRUE(test::WaitUntil([&] { return !messages_.empty(); }, 1000));
    EXPECT_EQ(messages_.back().second, QString::fromUtf8(text::kDisplayUnsupported));
  }
}

TEST_F(MainDialogTest, TheLayoutButtonInUseShowsItsSelectedImage) {
  MakeWindow();
  LogIn();
  const struct {
    int id, selected;
  } buttons[] = {{1023, 201}, {1022, 202}, {1024, 198}, {1029, 448}, {1027, 446}};
  for (const auto& b : buttons) EXPECT_TRUE(HasViewerBitmap(b.selected)) << b.selected;
  for (const auto& used : buttons) {
    ASSERT_TRUE(window_->RunCommand(used.id));
    for (const auto& b : buttons) EXPECT_EQ(window_->CommandButton(b.id)->Released(), b.id != used.id) << used.id;
  }
}

TEST_F(MainDialogTest, GridLinesAndTheSelectedCellsXorFrame) {
  MakeWindow();
  LogIn();
  auto shot = [&] { return window_->Video()->Surface()->grab().toImage(); };
  // 2 x 2 in 808 x 657: lines at x 404 and y 328, the outline round the area; pane 0 selected.
  QImage image = shot();
  const QColor line(150, 150, 200);
  EXPECT_EQ(image.pixelColor(404, 500), line);
  EXPECT_EQ(image.pixelColor(600, 328), line);
  EXPECT_EQ(image.pixelColor(807, 500), line);
  EXPECT_EQ(image.pixelColor(600, 656), line);
  // The frame's right edge in pane 0, over the blank picture: NOT (pen XOR blank).
  const QColor blank = QColor::fromRgb(kBackgroundRgb);
  const QColor framed(~(200 ^ blank.red()) & 0xFF, ~(100 ^ blank.green()) & 0xFF, ~(60 ^ blank.blue()) & 0xFF);
  EXPECT_EQ(image.pixelColor(403, 100), framed);
  EXPECT_EQ(image.pixelColor(200, 327), framed);
  // A click on pane 3 moves the frame there.
  QTest::mouseClick(window_->Video(), Qt::LeftButton, {}, QPoint(600, 500));
  image = shot();
  EXPECT_EQ(image.pixelColor(403, 100), blank);
  // Pane 3's right edge lies on the outline: the frame XORs the line's colour there.
  EXPECT_EQ(image.pixelColor(807, 500), QColor(~(200 ^ 150) & 0xFF, ~(100 ^ 150) & 0xFF, ~(60 ^ 200) & 0xFF));
  // Enlarged: no grid at all.
  window_->Grid().SetKind(3, PaneKind::Live);
  window_->ToggleEnlarged(3);
  EXPECT_EQ(shot().pixelColor(404, 500), blank);
  window_->ToggleEnlarged(0);
  window_->Grid().SetKind(3, PaneKind::Free);
}

TEST_F(MainDialogTest, FullScreenRightClickShowsTheFullScreenMenu) {
  MakeWindow();
  LogIn();
  window_->EnterFullScreen();
  const MenuModel menu = Dialog().PaneMenuFor(0);
  ASSERT_EQ(menu.size(), 2u);
  EXPECT_EQ(menu[0].id, kCmdLeaveFullScreen);
  EXPECT_EQ(menu[1].id, kCmdExit);
  ASSERT_TRUE(window_->RunCommand(menu[0].id));
  EXPECT_FALSE(window_->IsFullScreen());
}

TEST_F(MainDialogTest, SkinPicturesAreInTheResourceAtTheSizesTheirPlacesNeed) {
  const struct {
    int id, w, h;
  } sizes[] = {{419, 1024, 9}, {417, 9, 658}, {416, 1024, 101}, {418, 206, 768}};
  for (const auto& s : sizes) {
    ASSERT_TRUE(HasViewerBitmap(s.id)) << s.id;
    EXPECT_EQ(ViewerBitmap(s.id, {}).size(), QSize(s.w, s.h)) << s.id;
  }
  EXPECT_TRUE(HasViewerBitmap(458));
  // The window paints them behind its controls: the bevel round the video area shows.
  MakeWindow();
  const QImage shot = window_->grab().toImage();
  EXPECT_EQ(shot.pixelColor(8, 300), QColor(0x5A, 0x6A, 0x80));
}

TEST_F(MainDialogTest, ControlsSitAtTheirPlacesOnALargerScreen) {
  MainWindowOptions o;
  o.screenWidth = 1280;
  o.screenHeight = 1024;
  o.videoArea = ComputeVideoArea(1280, 1024);
  o.notify = [](const QString&, const QString&) {};
  window_ = std::make_unique<MainWindow>(settings_, o);
  EXPECT_EQ(window_->findChild<QWidget*>("exit")->pos(), QPoint(1164, 931));
  EXPECT_EQ(window_->findChild<QWidget*>("ptzUp")->pos(), QPoint(1156, 612));
  EXPECT_EQ(window_->findChild<QWidget*>("ptzToggleC")->pos(), QPoint(1164, 642));
  EXPECT_EQ(window_->Tree()->geometry(), QRect(1105, 269, 153, 248));  // under the buttons above it
  // The skin's decorations round the panel; the two repeated images stay hidden.
  auto* d1179 = window_->findChild<QWidget*>("decoration1179");
  ASSERT_NE(d1179, nullptr);
  EXPECT_EQ(d1179->pos(), QPoint(1164 - 39, 604));
  EXPECT_FALSE(d1179->isHidden());
  EXPECT_EQ(window_->findChild<QWidget*>("decoration1182")->pos(), QPoint(1154, 829));
  for (const char* hidden : {"decoration1185", "decoration1186"}) {
    ASSERT_NE(window_->findChild<QWidget*>(hidden), nullptr) << hidden;
    EXPECT_TRUE(window_->findChild<QWidget*>(hidden)->isHidden()) << hidden;
  }
  // On the 1024-wide screen the decorations are part of the skin picture: hidden.
  o.screenWidth = 1024;
  o.screenHeight = 768;
  o.videoArea = VideoAreaRect{};
  window_ = std::make_unique<MainWindow>(settings_, o);
  EXPECT_TRUE(window_->findChild<QWidget*>("decoration1179")->isHidden());
}

TEST_F(MainDialogTest, ButtonsCarryTheirTooltips) {
  MakeWindow();
  const struct {
    const char* name;
    const char* tip;
  } cases[] = {
      {"exit", "退出"},        {"minimise", "最小化"},  {"fullScreen", "全屏"},   {"connect", "连接"},
      {"settings", "设置"},    {"ptzToggleC", "辅助开关"}, {"ptzUp", "向上"},       {"ptzLeft", "向左"},
      {"ptzZoomTele", "变倍+"}, {"ptzFocusNear", "聚焦近"}, {"ptzIrisClose", "光圈关"}, {"layout9", ""},
  };
  for (const auto& c : cases) {
    auto* w = window_->findChild<QWidget*>(c.name);
    ASSERT_NE(w, nullptr) << c.name;
    EXPECT_EQ(w->toolTip(), QString::fromUtf8(c.tip)) << c.name;
  }
}

TEST_F(MainDialogTest, ButtonImagesAreInTheResourceAtTheirButtonsSizes) {
  MakeWindow();
  const struct {
    const char* name;
    int normal, pressed;
  } cases[] = {{"exit", 193, 194},     {"minimise", 269, 270}, {"connect", 264, 265}, {"settings", 395, 396},
               {"enlarge", 248, 249},  {"layout4", 272, 272},  {"layout36", 276, 276}, {"fullScreen", 277, 277}};
  for (const auto& c : cases) {
    const QSize size = window_->findChild<QWidget*>(c.name)->size();
    for (int id : {c.normal, c.pressed}) {
      ASSERT_TRUE(HasViewerBitmap(id)) << id;
      EXPECT_EQ(ViewerBitmap(id, {}).size(), size) << c.name << " " << id;
    }
  }
}

TEST_F(MainDialogTest, SettingsButtonShowsItsOpenLookOnlyWhileTheDialogIsOpen) {
  MakeWindow();
  LogIn();
  auto* settings = window_->CommandButton(kCmdSettings);
  ASSERT_NE(settings, nullptr);
  EXPECT_TRUE(settings->Released());
  bool sawPressed = false;
  bool sawDialog = false;
  QTimer::singleShot(0, [&] {
    QWidget* dialog = QApplication::activeModalWidget();
    sawDialog = dialog != nullptr;
    sawPressed = !settings->Released();
    if (auto* d = qobject_cast<QDialog*>(dialog)) d->reject();
  });
  ASSERT_TRUE(window_->RunCommand(kCmdSettings));
  EXPECT_TRUE(sawDialog);
  EXPECT_TRUE(sawPressed);
  EXPECT_TRUE(settings->Released());
}

TEST_F(MainDialogTest, MinimiseButtonShowsTheClickForAMoment) {
  MakeWindow();
  LogIn();
  auto* minimise = window_->CommandButton(kCmdMinimise);
  QElapsedTimer clock;
  clock.start();
  ASSERT_TRUE(window_->RunCommand(kCmdMinimise));
  EXPECT_FALSE(minimise->Released());
  EXPECT_TRUE(QTest::qWaitFor([&] { return minimise->Released(); }, 2000));
  EXPECT_GE(clock.elapsed(), 80);  // a 100 ms timer, coarse timers may come a little early
}

TEST_F(MainDialogTest, EnlargeButtonShowsWhetherAPaneIsEnlarged) {
  MakeWindow();
  auto* enlarge = window_->CommandButton(kCmdEnlarge);
  window_->ToggleEnlarged(0);
  EXPECT_FALSE(enlarge->Released());
  window_->ToggleEnlarged(0);
  EXPECT_TRUE(enlarge->Released());
}

class LiveMainDialogTest : public MainDialogTest {
 protected:
  void SetUp() override {
    MainDialogTest::SetUp();
    const auto live = config_.Root() / "live.dvr";
    ASSERT_EQ(fixtures::MakeFixture(*fixtures::FindFixtureKind("v2-h264"), live, 12), "");
    sim::SimulatorOptions so;
    so.live = live;
    so.cameras = 3;
    so.outputs = 2;
    so.pacing = pacing_;
    recorder_ = std::make_unique<sim::RecorderSimulator>(so);
    ASSERT_EQ(recorder_->Start(), SocketStatus::Ok);
    ASSERT_TRUE(test::SaveDefaultSimSite(config_.Config(), recorder_->ControlPort()));
    MakeWindow();
    LogIn();
    ASSERT_TRUE(window_->ConnectDefaultSite());
    ASSERT_TRUE(test::WaitUntil([&] { return window_->Grid().PanesInUse() == 3; }, 10000));
    // Each channel knows its stream's kind once the head has arrived; only then does zooming ask
    // the recorder for the main stream.
    ASSERT_TRUE(test::WaitUntil(
        [&] {
          for (int p = 0; p < 3; ++p)
            if (!window_->LiveChannelAt(p) || !window_->LiveChannelAt(p)->IsTwoStream()) return false;
          return true;
        },
        10000));
    // The outputs and presets of the recorder arrive after its login.
    ASSERT_TRUE(test::WaitUntil(
        [&] {
          const int port = recorder_->ControlPort();
          return Dialog().Outputs().Find("127.0.0.1", port) && !Dialog().Presets().Names("127.0.0.1", port, 2)[0].empty();
        },
        5000));
  }
  void TearDown() override {
    window_.reset();
    if (recorder_) recorder_->Stop();
  }

  sim::Pacing pacing_ = sim::Pacing::Fast;
  std::unique_ptr<sim::RecorderSimulator> recorder_;
};

// A recorder that sends its pictures in real time, as a camera gives them: a stream switch shows
// within a key-frame interval instead of behind a socket's worth of queued pictures.
class RealTimeLiveMainDialogTest : public LiveMainDialogTest {
 protected:
  void SetUp() override {
    pacing_ = sim::Pacing::RealTime;
    LiveMainDialogTest::SetUp();
  }
};

TEST_F(LiveMainDialogTest, LivePaneMenuOutputsPresetsAndStop) {
  MenuModel menu = Dialog().PaneMenuFor(1);
  EXPECT_EQ(Dialog().ContextPane(), 1);
  ASSERT_NE(FindMenuEntry(menu, 62915), nullptr);
  EXPECT_EQ(FindMenuEntry(menu, 62916)->text, "Output 2");
  EXPECT_EQ(FindMenuEntry(menu, 62917), nullptr);  // the recorder has two outputs
  EXPECT_EQ(FindMenuEntry(menu, 65015)->text, "Preset 16");
  EXPECT_NE(FindMenuEntry(menu, 65432), nullptr);
  EXPECT_TRUE(FindMenuEntry(menu, 32809)->enabled);  // "拍照"

  // Output 2 switched on from pane 1: the recorder keeps pane 1 + 1, the menu shows the check.
  ASSERT_TRUE(window_->RunCommand(62916));
  ASSERT_TRUE(test::WaitUntil([&] { return recorder_->OutputStates()[1] == 2; }, 3000));
  EXPECT_TRUE(FindMenuEntry(Dialog().PaneMenuFor(1), 62916)->checked);
  EXPECT_FALSE(FindMenuEntry(Dialog().PaneMenuFor(2), 62916)->checked);

  // Presets and the tour go to pane 2's camera (channel 3).
  ASSERT_TRUE(window_->RunCommand(65003));
  ASSERT_TRUE(window_->RunCommand(65432));
  ASSERT_TRUE(test::WaitUntil([&] { return recorder_->PtzCommands().size() >= 2; }, 3000));
  auto ptz = recorder_->PtzCommands();
  EXPECT_EQ(ptz[0].code, 21);
  EXPECT_EQ(ptz[0].channel, 3);
  EXPECT_EQ(ptz[0].speed, 3);
  EXPECT_EQ(ptz[1].code, 30);

  // The panel acts on the selected pane.
  window_->DisplayState().selected_pane = 0;
  QTest::mousePress(Dialog().Panel().Button(PtzButton::Right), Qt::LeftButton);
  QTest::mouseRelease(Dialog().Panel().Button(PtzButton::Right), Qt::LeftButton);
  ASSERT_TRUE(test::WaitUntil([&] { return recorder_->PtzCommands().size() >= 5; }, 3000));
  ptz = recorder_->PtzCommands();
  EXPECT_EQ(ptz[2].code, 3);
  EXPECT_EQ(ptz[2].channel, 1);
  EXPECT_EQ(ptz[3].code, 23);
  EXPECT_EQ(ptz[4].code, 10);

  // Stop from the pane menu frees the pane and its camera item.
  Dialog().PaneMenuFor(1);
  ASSERT_TRUE(window_->RunCommand(32792));
  EXPECT_EQ(window_->Grid().Kind(1), PaneKind::Free);
  QTreeWidgetItem* site = window_->Tree()->topLevelItem(0);
  EXPECT_FALSE(CameraPlaying(site->child(1)->data(0, kItemDataRole).toUInt()));
  EXPECT_TRUE(Dialog().PaneMenuFor(1).empty());  // a free pane has no menu

  // Zoom enlarges the context pane; zoom again restores.
  Dialog().PaneMenuFor(2);
  ASSERT_TRUE(window_->RunCommand(32797));
  EXPECT_TRUE(window_->DisplayState().enlarged.load());
  EXPECT_EQ(window_->DisplayState().selected_pane.load(), 2);
  ASSERT_TRUE(window_->RunCommand(32797));
  EXPECT_FALSE(window_->DisplayState().enlarged.load());
}

TEST_F(LiveMainDialogTest, DoubleClickFollowsTheCifSettingAndZoomAlwaysTakesTheMainStream) {
  const auto switches = [&](uint8_t type) { return recorder_->ControlMessages(type); };
  const QPoint pane0 = window_->Video()->rect().topLeft() + QPoint(20, 20);

  // [PLAY] checkcif 1: the double click enlarges pane 0 but keeps its sub stream.
  settings_.SetCheckCif(1);
  QTest::mouseClick(window_->Video(), Qt::LeftButton, {}, pane0);
  QTest::mouseDClick(window_->Video(), Qt::LeftButton, {}, pane0);
  ASSERT_TRUE(window_->DisplayState().enlarged.load());
  ASSERT_TRUE(test::WaitUntil([&] { return switches(MSG_SWITCH_TO_SUB) == 1; }, 3000));
  EXPECT_EQ(switches(MSG_SWITCH_TO_MAIN), 0);
  QTest::mouseDClick(window_->Video(), Qt::LeftButton, {}, pane0);
  EXPECT_FALSE(window_->DisplayState().enlarged.load());
  ASSERT_TRUE(test::WaitUntil([&] { return switches(MSG_SWITCH_TO_SUB) == 2; }, 3000));

  // Zoom from the pane menu takes the main stream whatever checkcif says.
  Dialog().PaneMenuFor(0);
  ASSERT_TRUE(window_->RunCommand(32797));
  ASSERT_TRUE(test::WaitUntil([&] { return switches(MSG_SWITCH_TO_MAIN) == 1; }, 3000));
  ASSERT_TRUE(window_->RunCommand(32797));

  // checkcif 0: the double click asks for the main stream.
  settings_.SetCheckCif(0);
  QTest::mouseDClick(window_->Video(), Qt::LeftButton, {}, pane0);
  ASSERT_TRUE(test::WaitUntil([&] { return switches(MSG_SWITCH_TO_MAIN) == 2; }, 3000));
}

TEST_F(LiveMainDialogTest, TreeItemsShowTheirStateWithImages) {
  QTreeWidgetItem* site = window_->Tree()->topLevelItem(0);
  auto image = [](QTreeWidgetItem* item) { return item->data(0, kItemStateImageRole).toInt(); };
  EXPECT_EQ(image(site), kTreeImageSite);
  EXPECT_FALSE(site->icon(0).isNull());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(image(site->child(i)), kTreeImagePlaying) << i;
  window_->Tree()->setCurrentItem(site->child(1));
  ASSERT_TRUE(window_->RunCommand(kCmdStreamStop));
  EXPECT_EQ(image(site->child(1)), kTreeImageIdle);
  window_->DisplayState().selected_pane = 1;
  window_->Video()->SetSelectedPane(1);
  ASSERT_TRUE(window_->RunCommand(kCmdStreamPlayRecord));
  EXPECT_EQ(image(site->child(1)), kTreeImageRecording);
  for (int id : {kTreeImageSite, kTreeImageIdle, kTreeImagePlaying, kTreeImageRecording})
    EXPECT_TRUE(HasViewerBitmap(id)) << id;
}

// The grid comes back in full screen: the pane that showed its main stream shows the sub stream
// again, which the recorder goes on sending, without asking the recorder for it.
TEST_F(RealTimeLiveMainDialogTest, FullScreenShowsTheEnlargedPanesSubStreamAgainWithoutAStreamRequest) {
  LiveChannel* channel = window_->LiveChannelAt(0);
  Dialog().PaneMenuFor(0);
  ASSERT_TRUE(window_->RunCommand(32797));  // zoom: the main stream
  ASSERT_TRUE(test::WaitUntil([&] { return recorder_->ControlMessages(MSG_SWITCH_TO_MAIN) == 1; }, 3000));
  ASSERT_TRUE(test::WaitUntil([&] { return channel->MainShown(); }, 10000));
  ASSERT_TRUE(window_->RunCommand(kCmdFullScreen));
  EXPECT_FALSE(window_->DisplayState().enlarged.load());
  EXPECT_EQ(window_->Video()->EnlargedPane(), -1);
  EXPECT_TRUE(test::WaitUntil([&] { return !channel->MainShown(); }, 10000));
  EXPECT_EQ(recorder_->ControlMessages(MSG_SWITCH_TO_SUB), 0);
  window_->LeaveFullScreen();
}

// Stopping the camera of the enlarged pane brings the grid back.
TEST_F(LiveMainDialogTest, StoppingTheEnlargedCameraLeavesTheEnlargedPane) {
  Dialog().PaneMenuFor(1);
  ASSERT_TRUE(window_->RunCommand(32797));
  ASSERT_EQ(window_->Video()->EnlargedPane(), 1);
  window_->Tree()->setCurrentItem(window_->Tree()->topLevelItem(0)->child(1));
  ASSERT_TRUE(window_->RunCommand(kCmdStreamStop));
  EXPECT_FALSE(window_->DisplayState().enlarged.load());
  EXPECT_EQ(window_->Video()->EnlargedPane(), -1);
}

// With every one of the 36 panes in use a live camera is refused with the message local and
// remote playback give.
TEST_F(LiveMainDialogTest, ALiveCameraWithNoFreePaneIsRefusedWithAMessage) {
  QTreeWidgetItem* camera = window_->Tree()->topLevelItem(0)->child(0);
  window_->Tree()->setCurrentItem(camera);
  ASSERT_TRUE(window_->RunCommand(kCmdStreamStop));
  window_->SetLayout(36);
  std::vector<int> taken;
  for (int p = 0; p < kMaxPanes; ++p)
    if (window_->Grid().Kind(p) == PaneKind::Free) {
      window_->Grid().SetKind(p, PaneKind::Local);
      taken.push_back(p);
    }
  messages_.clear();
  EXPECT_FALSE(window_->StartLiveCamera(camera, false));
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].second, QString::fromUtf8(text::kNoFreePane));
  EXPECT_FALSE(CameraPlaying(camera->data(0, kItemDataRole).toUInt()));
  for (int p : taken) window_->Grid().SetKind(p, PaneKind::Free);
}

// A camera whose first connection failed, stopped and replaced in its pane by another before the
// failure reached the window: the late failure leaves the newer camera playing.
TEST_F(LiveMainDialogTest, ALateOpenFailureLeavesTheNewerCameraOfThePane) {
  sim::SimulatorOptions so;
  so.cameras = 1;
  so.faults[sim::SimPort::Stream] = sim::FaultPlan{sim::Fault::Refuse, 0};
  sim::RecorderSimulator refusing(so);
  ASSERT_EQ(refusing.Start(), SocketStatus::Ok);
  settings_.SetAutoPlay(false);
  ConnectRequest r;
  r.site = SiteRecord{"Refusing", "127.0.0.1", "admin", "admin", refusing.ControlPort(), 0, 0};
  ASSERT_EQ(test::ConnectFromDialogAndWait(*window_, r), "");
  ASSERT_TRUE(test::WaitUntil([&] { return window_->Tree()->topLevelItemCount() == 2; }, 10000));
  QTreeWidgetItem* failing = window_->Tree()->topLevelItem(1)->child(0);
  QTreeWidgetItem* newer = window_->Tree()->topLevelItem(0)->child(0);
  window_->Tree()->setCurrentItem(newer);
  ASSERT_TRUE(window_->RunCommand(kCmdStreamStop));  // pane 0 is free

  ASSERT_TRUE(window_->StartLiveCamera(failing, false));
  LiveChannel* first = window_->LiveChannelAt(0);
  ASSERT_NE(first, nullptr);
  ASSERT_FALSE(first->WaitOpen());  // failed; the window has not heard of it yet
  window_->StopLiveCamera(failing);
  ASSERT_TRUE(window_->StartLiveCamera(newer, false));
  ASSERT_NE(window_->LiveChannelAt(0), nullptr);
  test::WaitUntil([] { return false; }, 300);  // the late failure arrives
  EXPECT_NE(window_->LiveChannelAt(0), nullptr);
  EXPECT_EQ(window_->Grid().Kind(0), PaneKind::Live);
  EXPECT_TRUE(CameraPlaying(newer->data(0, kItemDataRole).toUInt()));
  window_->StopLiveCamera(newer);
}

TEST_F(LiveMainDialogTest, PlayAllTakesItsFirstPaneFirst) {
  // Every pane of the 2 x 2 layout in use: play all grows the layout before anything starts,
  // even when all the site's cameras play already.
  window_->Grid().SetKind(3, PaneKind::Local);
  window_->Tree()->setCurrentItem(window_->Tree()->topLevelItem(0));
  ASSERT_TRUE(window_->RunCommand(kCmdSitePlayAll));
  EXPECT_EQ(window_->Grid().PanesPerSide(), 3);
  EXPECT_EQ(window_->DisplayState().selected_pane.load(), 4);
  EXPECT_EQ(window_->Grid().PanesInUse(), 4);
  window_->Grid().SetKind(3, PaneKind::Free);
}

TEST_F(LiveMainDialogTest, PlayAllStartsTheIdleCamerasOneByOne) {
  QTreeWidgetItem* site = window_->Tree()->topLevelItem(0);
  // Stop cameras 1 and 3; camera 2 keeps playing and is passed over.
  for (int i : {0, 2}) {
    window_->Tree()->setCurrentItem(site->child(i));
    ASSERT_TRUE(window_->RunCommand(kCmdStreamStop));
  }
  ASSERT_EQ(window_->Grid().PanesInUse(), 1);
  window_->Tree()->setCurrentItem(site);
  ASSERT_TRUE(window_->RunCommand(kCmdSitePlayAll));
  // The first idle camera starts at once, the next one after the pause.
  EXPECT_EQ(window_->Grid().PanesInUse(), 2);
  ASSERT_TRUE(test::WaitUntil([&] { return window_->Grid().PanesInUse() == 3; }, 3000));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(CameraPlaying(site->child(i)->data(0, kItemDataRole).toUInt())) << i;
  EXPECT_EQ(window_->Grid().PanesPerSide(), 2);
}

TEST_F(LiveMainDialogTest, DisconnectStopsTheSiteAndDropsItsConnection) {
  QTreeWidgetItem* site = window_->Tree()->topLevelItem(0);
  window_->Tree()->setCurrentItem(site);
  ASSERT_GE(window_->Connections().Find("127.0.0.1", recorder_->ControlPort()), 0);
  ASSERT_TRUE(window_->RunCommand(32812));
  EXPECT_EQ(window_->Grid().PanesInUse(), 0);
  EXPECT_EQ(site->childCount(), 0);
  EXPECT_LT(window_->Connections().Find("127.0.0.1", recorder_->ControlPort()), 0);
  EXPECT_EQ(window_->DeviceRecords().Find("127.0.0.1", recorder_->ControlPort()), nullptr);
  EXPECT_EQ(Dialog().Outputs().Find("127.0.0.1", recorder_->ControlPort()), nullptr);
}

}  // namespace
}  // namespace dvr::viewer
