// The main window on Qt's offscreen platform: the login gate, sites, the camera tree from a
// recorder's reply, autoplay against the recorder simulator, the plain path's pixels and the
// fallback when OpenGL is missing.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <fstream>
#include <sstream>

#include "tools/fixtures/recording_fixtures.h"
#include "tools/recorder-sim/recorder_simulator.h"
#include "display/picture_surface.h"
#include "viewer/app/settings/viewer_strings.h"
#include "viewer/app/sites/camera_tree_items.h"
#include "viewer/app/tests/viewer_test_support.h"
#include "viewer/app/viewer_app.h"
#include "viewer/app/window/recorder_messages.h"
#include "viewer/app/window/main_window.h"
#include "viewer/app/window/message_box.h"

namespace dvr::viewer {
namespace {

class ViewerWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { test::App(); }

  std::unique_ptr<MainWindow> MakeWindow() {
    MainWindowOptions o;
    o.videoArea = VideoAreaRect{};  // 808 x 657 at (9, 9)
    o.notify = [this](const QString& title, const QString& message) { messages_.push_back({title, message}); };
    o.reloginSettle = std::chrono::milliseconds(0);
    auto w = std::make_unique<MainWindow>(settings_, o);
    w->show();
    return w;
  }

  bool Told(const char* text) const {
    for (const auto& m : messages_)
      if (m.second == QString::fromUtf8(text)) return true;
    return false;
  }

  test::TempConfig config_;
  ViewerSettings settings_;
  std::vector<std::pair<QString, QString>> messages_;
};

TEST_F(ViewerWindowTest, CommandsWaitForTheOperatorLogin) {
  settings_.SetDisplay("GDI");
  auto w = MakeWindow();
  int asked = 0;
  bool answer = false;
  w->SetOperatorLoginPrompt([&] {
    ++asked;
    return answer;
  });
  EXPECT_FALSE(w->RunCommand(kCmdLayout9));  // refused: dropped
  EXPECT_EQ(w->Grid().PanesPerSide(), 2);
  EXPECT_FALSE(w->OperatorLoggedIn());
  answer = true;
  QTest::mouseClick(w->findChild<QWidget*>("layout16"), Qt::LeftButton);  // the button goes through the same gate
  EXPECT_EQ(w->Grid().PanesPerSide(), 4);
  EXPECT_TRUE(w->OperatorLoggedIn());
  EXPECT_TRUE(w->RunCommand(kCmdLayout36));  // logged in: no more questions
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(w->Video()->PanesPerSide(), 6);
  EXPECT_EQ(w->SetLayout(36), 0);  // the layout in use: nothing changes
  EXPECT_FALSE(w->RunCommand(99999));
}

TEST_F(ViewerWindowTest, OffscreenHasNoOpenGlSoThePlainPathTakesOver) {
  if (GlPictureSurface::Available()) GTEST_SKIP() << "this platform has OpenGL";
  auto w = MakeWindow();
  EXPECT_EQ(w->Video()->Mode(), DisplayMode::Painter);
  EXPECT_TRUE(Told(text::kDisplayUnsupported));
  EXPECT_EQ(settings_.Display(), "GDI");
  EXPECT_FALSE(settings_.DirectDrawSupport());
  // An explicit switch fails the same way, and pictures still show.
  EXPECT_EQ(w->SetDisplayMode("DIRECTDRAW"), 0);
  EXPECT_EQ(w->SetDisplayMode("GDI"), 1);
  EXPECT_EQ(w->Video()->Mode(), DisplayMode::Painter);
}

TEST_F(ViewerWindowTest, PlainPathDrawsAPictureIntoItsPane) {
  settings_.SetDisplay("GDI");
  auto w = MakeWindow();
  w->SetLayout(9);
  const auto picture = test::SolidYuy2(352, 288, 81, 90, 240);
  w->Video()->Slots().Present(4, PanePicture{picture.data(), 352, 288, "Cam", false, 0, false});
  ASSERT_TRUE(test::WaitUntil([&] { return w->Video()->Display().HasPicture(4); }, 2000));
  w->Video()->SetSelectedPane(0);
  const QImage shot = w->Video()->Surface()->grab().toImage();
  ASSERT_EQ(shot.width(), 808);
  // Pane 4 of 3 x 3 in 808 x 657 is (269, 219) - (538, 438); its picture starts one pixel in and
  // leaves the cell's last pixel.
  const QColor want = test::Yuy2Colour(81, 90, 240);
  for (QPoint p : {QPoint(270, 220), QPoint(400, 330), QPoint(537, 437)})
    EXPECT_LE(test::ColourDistance(shot.pixelColor(p), want), 1) << p.x() << "," << p.y();
  const QColor blank = QColor::fromRgb(kBackgroundRgb);
  for (QPoint p : {QPoint(134, 110), QPoint(680, 550), QPoint(400, 200), QPoint(400, 450)})
    EXPECT_EQ(shot.pixelColor(p), blank) << p.x() << "," << p.y();

  // Enlarged, the picture fills the whole area; other panes' pictures are not drawn.
  w->ToggleEnlarged(4);
  const QImage big = w->Video()->Surface()->grab().toImage();
  EXPECT_LE(test::ColourDistance(big.pixelColor(5, 5), want), 1);
  EXPECT_LE(test::ColourDistance(big.pixelColor(800, 650), want), 1);
  w->ToggleEnlarged(0);
  EXPECT_EQ(w->Video()->EnlargedPane(), -1);
}

// The painter draws every pane's picture whole at the pane's size: each quadrant reaches its own
// corner of the pane, and the picture is scaled in one pass without smoothing (no colour between
// two quadrants' colours), in the grid and enlarged.
TEST_F(ViewerWindowTest, ThePainterDrawsEachPictureWholeAtItsPaneSize) {
  settings_.SetDisplay("GDI");
  auto w = MakeWindow();
  w->SetLayout(9);
  const auto picture = test::QuadrantYuy2(352, 288);
  for (int k = 0; k < 9; ++k) w->Video()->Slots().Present(k, PanePicture{picture.data(), 352, 288, {}, false, 0, false});
  ASSERT_TRUE(test::WaitUntil([&] { return w->Video()->Display().HasPicture(8); }, 2000));
  QColor colours[4];
  for (int q = 0; q < 4; ++q) colours[q] = test::Yuy2Colour(test::kQuadrantYuv[q].y, test::kQuadrantYuv[q].u, test::kQuadrantYuv[q].v);
  const auto check = [&](const QImage& shot, QRect picture) {
    // Corners, one pixel in from the picture's edges.
    const QPoint corners[4] = {picture.topLeft() + QPoint(1, 1), picture.topRight() + QPoint(-1, 1),
                               picture.bottomLeft() + QPoint(1, -1), picture.bottomRight() + QPoint(-1, -1)};
    for (int q = 0; q < 4; ++q) EXPECT_EQ(shot.pixelColor(corners[q]), colours[q]) << q;
    int others = 0;
    for (int y = picture.top() + 2; y < picture.bottom() - 1; ++y)
      for (int x = picture.left() + 2; x < picture.right() - 1; ++x)
        others += std::none_of(std::begin(colours), std::end(colours), [&](QColor c) { return shot.pixelColor(x, y) == c; });
    EXPECT_EQ(others, 0) << "pixels of no quadrant's colour: a second, smoothing scale";
  };
  w->Video()->SetSelectedPane(4);
  const QImage grid = w->Video()->Surface()->grab().toImage();
  const std::filesystem::path dir = std::filesystem::path(DVR_BINARY_DIR) / "artifacts" / "viewer";
  std::filesystem::create_directories(dir);
  ASSERT_TRUE(grid.save(QString::fromStdString((dir / "painter-9-panes.png").string())));
  for (int k : {0, 4, 8}) {
    SCOPED_TRACE(k);
    // The picture starts one pixel inside its cell and leaves the cell's last pixel.
    const PaneRect g = PainterPaneRect(808, 657, 3, k);
    check(grid, QRect(g.left, g.top, g.Width() - 1, g.Height() - 1));
  }
  w->ToggleEnlarged(4);
  check(w->Video()->Surface()->grab().toImage(), QRect(0, 0, 808, 657));
}

// The window brings its own exit and minimise buttons and fills the screen's free area: no title
// bar of the window manager pushes its bottom rows off the screen.
TEST_F(ViewerWindowTest, TheWindowHasNoTitleBarOfTheWindowManager) {
  auto w = MakeWindow();
  EXPECT_TRUE(w->windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_EQ(w->frameGeometry().size(), w->size());
}

TEST_F(ViewerWindowTest, FullScreenAndBack) {
  settings_.SetDisplay("GDI");
  auto w = MakeWindow();
  w->SetOperatorLoginPrompt([] { return true; });
  ASSERT_TRUE(w->RunCommand(kCmdFullScreen));
  ASSERT_TRUE(w->IsFullScreen());
  QWidget* full = w->Video()->window();
  EXPECT_NE(full, w.get());
  EXPECT_EQ(full->objectName(), "fullScreenWindow");
  test::WaitUntil([] { return false; }, 50);
  EXPECT_EQ(w->Video()->PaneAt(QPoint(w->Video()->width() - 1, w->Video()->height() - 1)), 3);
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(full, &escape);
  EXPECT_FALSE(w->IsFullScreen());
  EXPECT_EQ(w->Video()->window(), w.get());
  EXPECT_EQ(w->Video()->geometry(), QRect(9, 9, 808, 657));
}

TEST_F(ViewerWindowTest, StartUpFailuresEndWithAnErrorCode) {
  EXPECT_FALSE(ParseViewerCommandLine({"Telvista", "--bogus"}).ok);
  EXPECT_FALSE(ParseViewerCommandLine({"Telvista", "--timeout", "soon"}).ok);
  const auto good = ParseViewerCommandLine({"Telvista", "--screenshot", "/tmp/x.png", "--audio-pane", "2"});
  EXPECT_TRUE(good.ok);
  EXPECT_EQ(good.audioPane, 1);
  // A config folder that cannot be made: exit code 1, and nothing is started.
  const auto blocker = config_.Root() / "not-a-folder";
  std::ofstream(blocker) << "x";
  ::setenv("DVR_CONFIG_DIR", (blocker / "config").c_str(), 1);
  ViewerApp app;
  EXPECT_EQ(app.Run(test::App()), 1);
  EXPECT_EQ(app.Window(), nullptr);
  ::setenv("DVR_CONFIG_DIR", config_.Config().c_str(), 1);
  ViewerApp bad(ParseViewerCommandLine({"Telvista", "--bogus"}));
  EXPECT_EQ(bad.Run(test::App()), 1);
}

// A sound device that does not open is told once, in a box that waits for nobody: the viewer runs
// on beside it.
TEST_F(ViewerWindowTest, ASoundDeviceThatDoesNotOpenIsToldOnceWithoutWaiting) {
  for (const char* device : {"no-such-device", "null"}) {
    SCOPED_TRACE(device);
    ::setenv("DVR_AUDIO_DEVICE", device, 1);
    ViewerApp app;
    std::vector<QMessageBox*> boxes;
    bool running = false;
    QTimer::singleShot(300, [&] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && box->text() == "Wave Out Open failed")
          boxes.push_back(box);
      for (QMessageBox* box : boxes) {
        EXPECT_FALSE(box->isModal());
        EXPECT_EQ(box->windowTitle(), "");
      }
      running = app.Window() != nullptr;
      QApplication::quit();
    });
    EXPECT_EQ(app.Run(test::App()), 0);
    // What the window's end still posted (its exit request) goes before the next run.
    test::WaitUntil([] { return false; }, 50);
    EXPECT_TRUE(running);
    EXPECT_EQ(boxes.size(), std::string(device) == "null" ? 0u : 1u);
  }
  // Nothing of the ended runs quits a later event loop (a dialog's) before it starts.
  QEventLoop later;
  QTimer::singleShot(0, &later, [&] { later.exit(7); });
  EXPECT_EQ(later.exec(), 7);
  ::setenv("DVR_AUDIO_DEVICE", "null", 1);
}

TEST_F(ViewerWindowTest, CameraTreeFromALoginReplyWithAChannelMask) {
  settings_.SetDisplay("GDI");
  settings_.SetAutoPlay(false);
  auto w = MakeWindow();
  LoginReply sent;
  sent.rows = 2;
  sent.cols = 2;
  sent.result = LoginReply::kAccepted;
  sent.cameraNames = {"Gate", "Yard", "", "Back"};
  sent.channelMask = 0x5;
  const auto reply = LoginReply::Parse(sent.Encode());
  ASSERT_TRUE(reply);
  LoginContext login;
  login.site = SiteRecord{"Shop", "127.0.0.1", "admin", "admin", 9000, 9001, 9002};
  login.saveSite = true;
  w->BuildCameraTree(ConnectionKey{"127.0.0.1", 9000, 0x7F000001}, login, *reply);
  QTreeWidget* tree = w->Tree();
  ASSERT_EQ(tree->topLevelItemCount(), 1);
  QTreeWidgetItem* site = tree->topLevelItem(0);
  EXPECT_EQ(site->text(0), "Shop(127.0.0.1)");
  EXPECT_EQ(site->data(0, kItemDataRole).toInt(), 9000);
  ASSERT_EQ(site->childCount(), 2);
  EXPECT_EQ(site->child(0)->text(0), "Cam 01--Gate");
  EXPECT_EQ(site->child(1)->text(0), "Cam 03--(Location)");
  EXPECT_EQ(site->child(1)->data(0, kItemDataRole).toUInt(), 3u);
  EXPECT_EQ(w->Sites().Count(), 1);  // saved, as the Connect dialog asked
  ASSERT_NE(w->DeviceRecords().Find("127.0.0.1", 9000), nullptr);
  EXPECT_EQ(w->Grid().PanesInUse(), 0);  // autoplay is off

  // A connected site is not deleted; a site without cameras is, after the question.
  EXPECT_FALSE(w->DeleteSite(site, [](const QString&) { return true; }));
  EXPECT_TRUE(Told(text::kDeleteConnectedSite));
  w->SaveSite(SiteRecord{"Spare", "10.0.0.2", "u", "spare-secret", 9100, 9101, 9102});
  QTreeWidgetItem* spare = w->AddSiteItem(w->Sites().Sites()[1]);
  EXPECT_FALSE(w->DeleteSite(spare, [](const QString&) { return false; }));
  EXPECT_EQ(w->Sites().Count(), 2);
  std::stringstream file;
  file << std::ifstream(config_.SettingsFile()).rdbuf();
  EXPECT_EQ(file.str().find("spare-secret"), std::string::npos);
  EXPECT_TRUE(w->DeleteSite(spare, [](const QString& q) { return q.contains("Spare(10.0.0.2)"); }));
  EXPECT_EQ(w->Sites().Count(), 1);
  EXPECT_EQ(tree->topLevelItemCount(), 1);

  // The default site: set, then cleared by the same command.
  w->SetDefaultSite(site);
  EXPECT_EQ(settings_.DefaultHost(), "127.0.0.1");
  EXPECT_EQ(settings_.DefaultPort(), 9000);
  w->SetDefaultSite(site);
  EXPECT_EQ(settings_.DefaultHost(), "");
}

TEST_F(ViewerWindowTest, DefaultSiteConnectsAndAutoplayFillsPanes) {
  const auto live = config_.Root() / "live.dvr";
  ASSERT_EQ(fixtures::MakeFixture(*fixtures::FindFixtureKind("v2-h264"), live, 24), "");
  sim::SimulatorOptions so;
  so.live = live;
  so.cameras = 5;
  so.pacing = sim::Pacing::Fast;
  sim::RecorderSimulator recorder(so);
  ASSERT_EQ(recorder.Start(), SocketStatus::Ok);

  settings_.SetDisplay("GDI");
  ASSERT_TRUE(test::SaveDefaultSimSite(config_.Config(), recorder.ControlPort()));
  auto w = MakeWindow();
  int prompts = 0;
  w->SetOperatorLoginPrompt([&] { return ++prompts, false; });
  ASSERT_EQ(w->Tree()->topLevelItemCount(), 1);
  ASSERT_TRUE(w->ConnectDefaultSite());  // not gated
  ASSERT_TRUE(test::WaitUntil([&] { return w->Grid().PanesInUse() == 5; }, 10000));
  EXPECT_EQ(prompts, 0);
  EXPECT_EQ(w->Grid().PanesPerSide(), 3);  // 5 cameras do not fit in 4 panes
  QTreeWidgetItem* site = w->Tree()->topLevelItem(0);
  ASSERT_EQ(site->childCount(), 5);
  for (int i = 0; i < 5; ++i) {
    const uint32_t data = site->child(i)->data(0, kItemDataRole).toUInt();
    EXPECT_TRUE(CameraPlaying(data));
    EXPECT_EQ(CameraPane(data), i);
    EXPECT_EQ(w->Grid().Kind(i), PaneKind::Live);
  }
  ASSERT_TRUE(test::WaitUntil(
      [&] {
        for (int k = 0; k < 5; ++k)
          if (!w->Video()->Display().HasPicture(k)) return false;
        return true;
      },
      15000));
  EXPECT_EQ(w->Video()->Display().frames[0].width, 352);
  EXPECT_EQ(w->Video()->Display().frames[2].caption, "Camera 03");

  // Stopping a camera from the tree is a user's action: the operator login is asked.
  w->StopLiveCamera(site->child(1));
  EXPECT_EQ(w->Grid().Kind(1), PaneKind::Free);
  EXPECT_FALSE(CameraPlaying(site->child(1)->data(0, kItemDataRole).toUInt()));
  w->StopAllLiveChannels();
  EXPECT_EQ(w->Grid().PanesInUse(), 0);
  w.reset();
  recorder.Stop();
}

// The recorders' messages: one box per recorder and condition, naming the panes that reported
// it, the repeats on the status line with their count, a new box once the user has closed the
// last one, none for a stream that only went down; a condition over on every pane closes its
// box; a recording that resumes is told as its stop was, in place of the stop's box.
TEST(RecorderMessagesTest, OneBoxPerRecorderAndConditionWithTheRepeatsOnTheStatusLine) {
  test::App();
  QWidget window;
  QLabel status(&window);
  window.show();
  RecorderMessages messages([&](const QString& t, const QString& m) -> QWidget* { return ShowMessageBox(&window, t, m); },
                           &status);
  auto boxes = [&] {
    std::vector<QString> texts;
    for (QMessageBox* b : window.findChildren<QMessageBox*>())
      if (b->isVisible()) texts.push_back(b->text());
    std::sort(texts.begin(), texts.end());
    return texts;
  };
  auto box = [&](const QString& text) {
    for (QMessageBox* b : window.findChildren<QMessageBox*>())
      if (b->isVisible() && b->text() == text) return b;
    return static_cast<QMessageBox*>(nullptr);
  };
  using C = ChannelCondition;
  auto report = [&](int pane, C c, const char* text, bool cleared = false) {
    messages.Report("A", pane, ChannelNotice{c, cleared, text});
  };
  auto reportB = [&](int pane, C c, const char* text, bool cleared = false) {
    messages.Report("B", pane, ChannelNotice{c, cleared, text});
  };

  report(0, C::kBadHead, "bad head");
  const QPointer<QMessageBox> first = box("pane 1: bad head");
  ASSERT_FALSE(first.isNull());
  for (int i = 1; i < 100; ++i) report(0, C::kBadHead, "bad head");
  EXPECT_EQ(boxes(), std::vector<QString>{"pane 1: bad head"});
  EXPECT_EQ(box("pane 1: bad head"), first.data());  // the same box all along
  EXPECT_EQ(status.text(), "pane 1: bad head (100 times)");
  // Another pane of the recorder: the same box names both.
  for (int i = 0; i < 10; ++i) report(1, C::kBadHead, "bad head");
  EXPECT_EQ(box("panes 1, 2: bad head"), first.data());
  reportB(1, C::kBadHead, "bad head");
  report(0, C::kStreamBroken, "broken");
  for (int i = 0; i < 5; ++i) report(0, C::kStreamDown, "down");
  EXPECT_EQ(status.text(), "pane 1: down (5 times)");
  EXPECT_EQ(boxes(), (std::vector<QString>{"pane 1: broken", "pane 2: bad head", "panes 1, 2: bad head"}));
  EXPECT_EQ(messages.OpenBoxes(), 3);

  // Closed by the user: the next report raises the box again.
  box("panes 1, 2: bad head")->close();
  EXPECT_EQ(boxes().size(), 2u);
  report(0, C::kBadHead, "bad head");
  EXPECT_EQ(boxes().size(), 3u);
  EXPECT_EQ(status.text(), "pane 1: bad head (111 times)");
  // Over on one pane: the box stays for the other; over on both: it goes, the status line says
  // so, and the count starts again.
  report(0, C::kBadHead, "runs again", true);
  EXPECT_EQ(boxes().size(), 3u);
  report(1, C::kBadHead, "runs again", true);
  EXPECT_EQ(boxes(), (std::vector<QString>{"pane 1: broken", "pane 2: bad head"}));
  EXPECT_EQ(status.text(), "pane 2: runs again");
  report(0, C::kBadHead, "bad head");
  EXPECT_EQ(boxes().size(), 3u);
  EXPECT_EQ(status.text(), "pane 1: bad head");

  // A recording that stops, stays stopped, resumes and stops again: a box for each change.
  report(2, C::kRecording, "stopped");
  report(2, C::kRecording, "stopped");
  EXPECT_NE(box("pane 3: stopped"), nullptr);
  report(2, C::kRecording, "resumed", true);
  EXPECT_EQ(box("pane 3: stopped"), nullptr);
  EXPECT_NE(box("pane 3: resumed"), nullptr);
  report(2, C::kRecording, "stopped again");
  EXPECT_EQ(box("pane 3: resumed"), nullptr);
  EXPECT_NE(box("pane 3: stopped again"), nullptr);
  EXPECT_EQ(messages.OpenBoxes(), 4);
  EXPECT_EQ(boxes().size(), 4u);

  // A condition of the recorder's control port: one box while open, the repeats on the status
  // line; over (the next login accepted), the next one raises a box again.
  const auto refused = [&] { messages.Report("A", ControlCondition::kLoginRefused, "Error", "refused"); };
  for (int i = 0; i < 3; ++i) refused();
  EXPECT_EQ(status.text(), "A: refused (3 times)");
  EXPECT_EQ(boxes().size(), 5u);
  messages.Clear("A", ControlCondition::kLoginRefused);
  EXPECT_EQ(boxes().size(), 4u);
  refused();
  EXPECT_EQ(boxes().size(), 5u);
  EXPECT_EQ(status.text(), "A: refused");
}

// A flood of reports changes the status line at most once an interval: the first at once, the
// latest at the end of the interval, nothing of what came between.
TEST(RecorderMessagesTest, TheStatusLineChangesAtMostOnceAnInterval) {
  test::App();
  QLabel status;
  RecorderMessages messages([](const QString&, const QString&) -> QWidget* { return nullptr; }, &status,
                            std::chrono::milliseconds(100));
  for (int i = 0; i < 1000; ++i) messages.Report("A", 0, ChannelNotice{ChannelCondition::kStreamDown, false, "down"});
  EXPECT_EQ(status.text(), "pane 1: down");
  ASSERT_TRUE(test::WaitUntil([&] { return status.text() == "pane 1: down (1000 times)"; }, 5000)) << status.text().toStdString();
}

}  // namespace
}  // namespace dvr::viewer
