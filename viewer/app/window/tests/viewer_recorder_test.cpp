// The main window against the recorder simulator as a user meets it: the settings that reach the
// logins and the panes, one site per recorder, menus per recorder, recorders that restart, stall
// or never answer, and the boxes that tell the user.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <fstream>
#include <thread>

#include "recording/dvr_file_reader.h"
#include "tools/fixtures/recording_fixtures.h"
#include "tools/recorder-sim/recorder_simulator.h"
#include "viewer/app/control/ptz_panel.h"
#include "viewer/app/panes/call_queue.h"
#include "viewer/app/settings/viewer_bitmaps.h"
#include "viewer/app/settings/viewer_strings.h"
#include "viewer/app/sites/camera_tree_items.h"
#include "viewer/app/sites/connect_dialog.h"
#include "viewer/app/sites/operator_login_dialog.h"
#include "viewer/app/tests/viewer_test_support.h"
#include "viewer/app/viewer_app.h"
#include "viewer/app/window/main_dialog.h"
#include "viewer/app/window/main_window.h"
#include "viewer/protocol/control_header.h"

namespace dvr::viewer {
namespace {

class RecorderWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::App();
    settings_.SetDisplay("GDI");
  }
  void TearDown() override {
    window_.reset();
    for (auto& r : recorders_) r->Stop();
  }

  std::filesystem::path Live() {
    const auto live = config_.Root() / "live.dvr";
    if (!std::filesystem::exists(live)) {
      EXPECT_EQ(fixtures::MakeFixture(*fixtures::FindFixtureKind("v2-h264"), live, 12), "");
    }
    return live;
  }

  sim::RecorderSimulator& StartRecorder(sim::SimulatorOptions o, sim::Pacing pacing = sim::Pacing::Fast) {
    o.pacing = pacing;
    recorders_.push_back(std::make_unique<sim::RecorderSimulator>(std::move(o)));
    EXPECT_EQ(recorders_.back()->Start(), SocketStatus::Ok);
    return *recorders_.back();
  }

  // A recorder streaming Live() on `cameras` cameras (with a fault on its stream port when
  // given), saved as the default site.
  sim::RecorderSimulator& StartDefaultRecorder(int cameras, sim::Pacing pacing = sim::Pacing::Fast,
                                               std::optional<sim::FaultPlan> streamFault = std::nullopt,
                                               const std::string& name = "Sim") {
    sim::SimulatorOptions o;
    o.live = Live();
    o.cameras = cameras;
    if (streamFault) o.faults[sim::SimPort::Stream] = *streamFault;
    auto& recorder = StartRecorder(o, pacing);
    SaveSite(name, recorder.ControlPort(), true);
    return recorder;
  }

  // Saves the recorder as a site of the book (the default site when asked).
  void SaveSite(const std::string& name, uint16_t port, bool isDefault) {
    ViewerSettings s;
    auto store = CredentialStore::Open(config_.Config());
    ASSERT_TRUE(store);
    SiteBook book(s, &*store);
    book.Load();
    ASSERT_TRUE(book.Save(SiteRecord{name, "127.0.0.1", "admin", "admin", port, port + 1, port + 2}));
    if (isDefault) s.SetDefaultSite("127.0.0.1", port);
  }

  MainWindow& MakeWindow(bool recordMessages = true) {
    MainWindowOptions o;
    o.videoArea = VideoAreaRect{};
    if (recordMessages)
      o.notify = [this](const QString& title, const QString& message) { messages_.push_back({title, message}); };
    o.reloginSettle = std::chrono::milliseconds(0);
    o.loginTimeout = loginTimeout_;
    o.streamHeadTimeout = headTimeout_;
    window_ = std::make_unique<MainWindow>(settings_, o);
    window_->show();
    return *window_;
  }

  MainDialog& Dialog() { return *window_->findChild<MainDialog*>(); }

  // Message boxes of the window on screen now (followed: a box the window closes goes null).
  std::vector<QPointer<QMessageBox>> Boxes() const {
    std::vector<QPointer<QMessageBox>> boxes;
    for (QMessageBox* b : window_->findChildren<QMessageBox*>("messageBox"))
      if (b->isVisible()) boxes.push_back(b);
    return boxes;
  }

  int Told(const char* text) const {
    int n = 0;
    for (const auto& m : messages_) n += m.second == QString::fromUtf8(text);
    return n;
  }

  QString ConnectFromDialog(uint16_t port, const char* name = "Dialog") {
    ConnectRequest r;
    r.site = SiteRecord{name, "127.0.0.1", "admin", "admin", port, port + 1, port + 2};
    return window_->ConnectFromDialog(r);
  }

  QTreeWidgetItem* Site(int i) const { return window_->Tree()->topLevelItem(i); }

  test::TempConfig config_;
  ViewerSettings settings_;
  std::chrono::milliseconds loginTimeout_{10000};
  std::chrono::milliseconds headTimeout_{5000};
  std::vector<std::unique_ptr<sim::RecorderSimulator>> recorders_;
  std::unique_ptr<MainWindow> window_;
  std::vector<std::pair<QString, QString>> messages_;
};

TEST_F(RecorderWindowTest, LoginsCarryTheClientIdOfTheSettings) {
  auto parsed = sim::ParseCommandLine({"--port", "0", "--cameras", "2", "--client-id", "0x1234"});
  ASSERT_TRUE(parsed.options) << parsed.error;
  auto& recorder = StartRecorder(*parsed.options);
  settings_.SetAutoPlay(false);
  SaveSite("Sim", recorder.ControlPort(), true);

  // The built-in value: this recorder refuses.
  MakeWindow();
  ASSERT_TRUE(window_->ConnectDefaultSite());
  ASSERT_TRUE(test::WaitUntil([&] { return Told(text::kLoginRefused) == 1; }, 5000));
  EXPECT_EQ(Site(0)->childCount(), 0);

  // [NETWORK] clientid in decimal (0x1234): accepted, the cameras come.
  settings_.Ini().SetString("NETWORK", "clientid", "4660");
  MakeWindow();
  ASSERT_TRUE(window_->ConnectDefaultSite());
  ASSERT_TRUE(test::WaitUntil([&] { return Site(0)->childCount() == 2; }, 5000));
  EXPECT_EQ(recorder.LoginsAccepted(), 1);
  EXPECT_EQ(recorder.LoginsRefused(), 1);
}

TEST_F(RecorderWindowTest, StartUpPaneSourcesAndDeviceRecordsComeFromTheSettings) {
  sim::SimulatorOptions o;
  o.cameras = 4;
  auto& recorder = StartRecorder(o);
  settings_.SetAutoPlay(false);
  SaveSite("Sim", recorder.ControlPort(), true);
  platform::IniDocument doc = settings_.Ini().Read();
  doc.Set("SRC", "ip0", "127.0.0.1");
  doc.Set("SRC", "id0", "3");
  doc.Set("SRC", "ip36", "10.9.9.9");  // beyond the panes: never read
  doc.Set("IP3", "ip", "10.1.1.1");
  doc.Set("IP3", "device", "2");
  doc.Set("IP3", "switch", "3");
  ASSERT_TRUE(settings_.Ini().Write(doc));

  MakeWindow();
  EXPECT_EQ(window_->PaneSources()[0].host, "127.0.0.1");
  EXPECT_EQ(window_->PaneSources()[0].channel, 3);
  const DeviceRecord& record = window_->DeviceRecords().Entries()[3];
  EXPECT_TRUE(record.inUse);
  EXPECT_EQ(record.host, "10.1.1.1");
  EXPECT_EQ(record.rows, 2);
  EXPECT_EQ(record.cols, 3);

  // Pane 0 plays nothing yet, but its source names camera 3 of this recorder: the panel's
  // commands go there.
  window_->SetOperatorLoggedIn(true);
  ASSERT_TRUE(window_->ConnectDefaultSite());
  ASSERT_TRUE(test::WaitUntil([&] { return Site(0)->childCount() == 4; }, 5000));
  window_->DisplayState().selected_pane = 0;
  BitmapButton* up = Dialog().Panel().Button(PtzButton::Up);
  QTest::mousePress(up, Qt::LeftButton);
  QTest::mouseRelease(up, Qt::LeftButton);
  ASSERT_TRUE(test::WaitUntil([&] { return recorder.PtzCommands().size() == 3; }, 3000));
  EXPECT_EQ(recorder.PtzCommands()[0].code, PTZ_UP);
  EXPECT_EQ(recorder.PtzCommands()[0].channel, 3);
}

TEST_F(RecorderWindowTest, ARecorderAlreadyInTheTreeKeepsItsOneSite) {
  auto& recorder = StartDefaultRecorder(2);
  MakeWindow();
  ASSERT_TRUE(window_->ConnectDefaultSite());
  ASSERT_TRUE(test::WaitUntil([&] { return window_->Grid().PanesInUse() == 2; }, 10000));

  // The same recorder from the Connect dialog: logged in again, nothing added or started.
  ASSERT_EQ(ConnectFromDialog(recorder.ControlPort()), "");
  ASSERT_TRUE(test::WaitUntil([&] { return recorder.LoginsAccepted() == 2; }, 5000));
  test::WaitUntil([] { return false; }, 300);
  EXPECT_EQ(window_->Tree()->topLevelItemCount(), 1);
  EXPECT_EQ(Site(0)->childCount(), 2);
  EXPECT_EQ(window_->Grid().PanesInUse(), 2);
  EXPECT_EQ(recorder.Connections(sim::SimPort::Stream), 2);
  EXPECT_TRUE(messages_.empty());
}

TEST_F(RecorderWindowTest, TwoRecordersAtOneAddressKeepTheirOwnMenus) {
  sim::SimulatorOptions a;
  a.live = Live();
  a.cameras = 1;
  a.outputs = 2;
  auto& first = StartRecorder(a);
  sim::SimulatorOptions b = a;
  b.outputs = 3;
  auto& second = StartRecorder(b);
  SaveSite("First", first.ControlPort(), false);
  SaveSite("Second", second.ControlPort(), false);
  MakeWindow();
  window_->SetOperatorLoggedIn(true);
  // Both sites from the tree, one after the other: one camera each.
  for (int i = 0; i < 2; ++i) {
    emit window_->Tree()->itemDoubleClicked(Site(i), 0);
    ASSERT_TRUE(test::WaitUntil([&] { return window_->Grid().PanesInUse() == i + 1; }, 10000)) << i;
  }
  const uint16_t ports[] = {first.ControlPort(), second.ControlPort()};
  ASSERT_TRUE(test::WaitUntil(
      [&] { return Dialog().Outputs().Find("127.0.0.1", ports[0]) && Dialog().Outputs().Find("127.0.0.1", ports[1]); },
      5000));
  // Pane 0 shows the first recorder's camera, pane 1 the second's.
  ASSERT_EQ(window_->PaneSources()[0].port, ports[0]);
  auto outputsOf = [&](int pane) {
    int n = 0;
    for (const MenuEntry& e : Dialog().PaneMenuFor(pane)) n += e.id >= kCmdPaneOutputBase && e.id < kCmdPaneOutputBase + 16;
    return n;
  };
  EXPECT_EQ(outputsOf(0), 2);
  EXPECT_EQ(outputsOf(1), 3);
  // An output switched from pane 0 switches on the first recorder only.
  Dialog().PaneMenuFor(0);
  ASSERT_TRUE(window_->RunCommand(kCmdPaneOutputBase + 1));
  ASSERT_TRUE(test::WaitUntil([&] { return first.OutputStates()[1] == 1; }, 3000));
  test::WaitUntil([] { return false; }, 100);
  EXPECT_EQ(second.OutputStates()[1], 0u);
  EXPECT_TRUE(FindMenuEntry(Dialog().PaneMenuFor(0), kCmdPaneOutputBase + 1)->checked);
  EXPECT_FALSE(FindMenuEntry(Dialog().PaneMenuFor(1), kCmdPaneOutputBase + 1)->checked);
}

TEST_F(RecorderWindowTest, ConnectDialogMakesANewConnectionWhenTheOldOneDied) {
  sim::SimulatorOptions o;
  o.cameras = 1;
  auto& recorder = StartRecorder(o);
  settings_.SetAutoPlay(false);
  MakeWindow();
  ASSERT_EQ(ConnectFromDialog(recorder.ControlPort()), "");
  ASSERT_TRUE(test::WaitUntil([&] { return Site(0) && Site(0)->childCount() == 1; }, 5000));
  const int index = window_->Connections().FindAny("127.0.0.1", recorder.ControlPort());
  ASSERT_GE(index, 0);
  recorder.DropControlConnections();  // the recorder restarts
  ASSERT_TRUE(test::WaitUntil([&] { return !window_->Connections().At(index)->IsAlive(); }, 5000));
  ASSERT_EQ(ConnectFromDialog(recorder.ControlPort()), "");
  ASSERT_TRUE(test::WaitUntil([&] { return recorder.LoginsAccepted() == 2; }, 5000));
  test::WaitUntil([] { return false; }, 300);  // the reply reaches the window
  EXPECT_EQ(window_->Tree()->topLevelItemCount(), 1);
  EXPECT_TRUE(messages_.empty());
}

TEST_F(RecorderWindowTest, ConnectDialogDoesNotHoldTheWindowForTheDeviceInformation) {
  sim::SimulatorOptions o;
  o.cameras = 1;
  auto& recorder = StartRecorder(o);
  settings_.SetAutoPlay(false);
  MakeWindow();
  ASSERT_EQ(ConnectFromDialog(recorder.ControlPort()), "");
  // The login is out; the device information waits for the window's timer (not a sleep inside
  // the call), so while the window does nothing else nothing more is sent.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(recorder.ControlMessages(MSG_LOGIN), 1);
  EXPECT_EQ(recorder.ControlMessages(MSG_DEVICE_INFO), 0);
  // The request still goes out after the login, a moment later.
  ASSERT_TRUE(test::WaitUntil([&] { return recorder.ControlMessages(MSG_DEVICE_INFO) >= 1; }, 3000));
  EXPECT_GE(recorder.ControlMessages(MSG_LOGIN), 1);
}

TEST_F(RecorderWindowTest, ALoginThatIsNeverAnsweredIsReportedAsAFailedConnection) {
  sim::SimulatorOptions o;
  o.faults[sim::SimPort::Control] = sim::FaultPlan{sim::Fault::Stall, 0};
  auto& recorder = StartRecorder(o);
  loginTimeout_ = std::chrono::milliseconds(300);
  MakeWindow();
  ASSERT_EQ(ConnectFromDialog(recorder.ControlPort()), "");
  ASSERT_TRUE(test::WaitUntil([&] { return Told(text::kConnectFailed) == 1; }, 5000));
  test::WaitUntil([] { return false; }, 400);
  EXPECT_EQ(Told(text::kConnectFailed), 1);  // once per login
  EXPECT_EQ(window_->Tree()->topLevelItemCount(), 0);

  // A recorder that answers in time raises nothing.
  recorder.SetFault(sim::SimPort::Control, {});
  recorder.DropControlConnections();
  settings_.SetAutoPlay(false);
  test::WaitUntil([&] { return !window_->Connections().At(0) || !window_->Connections().At(0)->IsAlive(); }, 3000);
  ASSERT_EQ(ConnectFromDialog(recorder.ControlPort()), "");
  ASSERT_TRUE(test::WaitUntil([&] { return window_->Tree()->topLevelItemCount() == 1; }, 5000));
  test::WaitUntil([] { return false; }, 400);
  EXPECT_EQ(Told(text::kConnectFailed), 1);
}

TEST_F(RecorderWindowTest, AStreamDownShowsInItsPaneAndRecShowsOnlyWhileAFileIsWritten) {
  // At the recording's own pace: what the recorder sent before it went is shown at once.
  auto& recorder = StartDefaultRecorder(2, sim::Pacing::RealTime);
  settings_.SetAutoPlay(false);
  MakeWindow();
  ASSERT_TRUE(window_->ConnectDefaultSite());
  ASSERT_TRUE(test::WaitUntil([&] { return Site(0)->childCount() == 2; }, 5000));
  const auto& frames = window_->Video()->Display().frames;

  // Camera 1 records into the data folder: "REC" with its pictures.
  ASSERT_TRUE(window_->StartLiveCamera(Site(0)->child(0), true));
  ASSERT_TRUE(test::WaitUntil([&] { return window_->Video()->Display().HasPicture(0) && frames[0].recording; }, 10000));
  // Camera 2 records where no folder can be made: pictures, but no "REC".
  const auto blocker = config_.Root() / "blocker";
  std::ofstream(blocker) << "x";
  ::setenv("DVR_DATA_DIR", (blocker / "data").c_str(), 1);
  ASSERT_TRUE(window_->StartLiveCamera(Site(0)->child(1), true));
  ASSERT_TRUE(test::WaitUntil([&] { return window_->LiveChannelAt(1)->PicturesShown() > 10; }, 10000));
  window_->Video()->TakeFreshPictures();
  EXPECT_TRUE(window_->Video()->Display().HasPicture(1));
  EXPECT_FALSE(frames[1].recording);

  // The recorder goes: both panes say the stream is down, with their captions and no "REC".
  recorder.Stop();
  ASSERT_TRUE(test::WaitUntil([&] { return frames[0].down && frames[1].down; }, 10000));
  EXPECT_FALSE(window_->Video()->Display().HasPicture(0));
  EXPECT_FALSE(frames[0].recording);
  EXPECT_EQ(frames[0].caption, "Camera 01");
  EXPECT_EQ(window_->Grid().Kind(0), PaneKind::Live);  // still trying to come back
}

TEST_F(RecorderWindowTest, CommandsReachARecorderThatRestarted) {
  auto& recorder = StartDefaultRecorder(1);
  MakeWindow();
  window_->SetOperatorLoggedIn(true);
  ASSERT_TRUE(window_->ConnectDefaultSite());
  ASSERT_TRUE(test::WaitUntil([&] { return window_->Grid().PanesInUse() == 1; }, 10000));
  auto connection = window_->Connections().Lookup("127.0.0.1", recorder.ControlPort());
  ASSERT_TRUE(connection);

  recorder.DropControlConnections();
  ASSERT_TRUE(test::WaitUntil([&] { return !connection->IsAlive(); }, 5000));
  window_->DisplayState().selected_pane = 0;
  BitmapButton* left = Dialog().Panel().Button(PtzButton::Left);
  QTest::mousePress(left, Qt::LeftButton);
  QTest::mouseRelease(left, Qt::LeftButton);
  ASSERT_TRUE(test::WaitUntil([&] { return recorder.PtzCommands().size() == 3; }, 5000));
  EXPECT_EQ(recorder.PtzCommands()[0].code, PTZ_LEFT);
  EXPECT_EQ(recorder.LoginsAccepted(), 2);
  // The new connection is the recorder's; the tree is as it was.
  EXPECT_TRUE(window_->Connections().Lookup("127.0.0.1", recorder.ControlPort())->IsAlive());
  EXPECT_EQ(Site(0)->childCount(), 1);
  EXPECT_EQ(window_->Grid().PanesInUse(), 1);
}

TEST_F(RecorderWindowTest, AStreamPortThatSendsNoHeadNeitherHoldsTheWindowNorKeepsThePanes) {
  auto& recorder = StartDefaultRecorder(3, sim::Pacing::Fast, sim::FaultPlan{sim::Fault::Stall, -1});
  headTimeout_ = std::chrono::milliseconds(1500);
  MakeWindow();
  ASSERT_TRUE(window_->ConnectDefaultSite());
  // Every camera gets its pane at once: the window does not wait for any head.
  ASSERT_TRUE(test::WaitUntil([&] { return window_->Grid().PanesInUse() == 3; }, 5000));
  QElapsedTimer clock;
  clock.start();
  window_->SetOperatorLoggedIn(true);
  window_->RunCommand(kCmdLayout9);  // the window answers meanwhile
  EXPECT_LT(clock.elapsed(), 500);
  // No head within the time: the panes are free again, the cameras idle.
  ASSERT_TRUE(test::WaitUntil([&] { return window_->Grid().PanesInUse() == 0; }, 5000));
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(CameraPlaying(Site(0)->child(i)->data(0, kItemDataRole).toUInt())) << i;
  EXPECT_GE(recorder.Connections(sim::SimPort::Stream), 3);
}

TEST_F(RecorderWindowTest, SitesWithoutAnAddressAreLeftOut) {
  platform::IniDocument doc = settings_.Ini().Read();
  doc.Set("LOCATION", "num", "128");
  doc.Set("LOCATION", "pos5", "Real");
  doc.Set("LOCATION", "ip5", "10.0.0.5");
  doc.Set("LOCATION", "pos6", "Nameless address");
  ASSERT_TRUE(settings_.Ini().Write(doc));
  MakeWindow();
  ASSERT_EQ(window_->Tree()->topLevelItemCount(), 1);
  EXPECT_EQ(Site(0)->text(0), "Real(10.0.0.5)");
}

// Clicks on the tree are a user's actions: the operator login comes first, and a refused login
// drops them.
TEST_F(RecorderWindowTest, TreeClicksAskForTheOperatorLoginFirst) {
  settings_.SetAutoPlay(false);
  MakeWindow();
  LoginReply sent;
  sent.rows = sent.cols = 1;
  sent.result = LoginReply::kAccepted;
  sent.cameraNames = {"Gate"};
  LoginContext login;
  login.site = SiteRecord{"Shop", "127.0.0.1", "u", "p", 1, 2, 3};  // nothing listens on port 1
  login.saveSite = true;
  window_->BuildCameraTree(ConnectionKey{"127.0.0.1", 1, 0x7F000001}, login, *LoginReply::Parse(sent.Encode()));
  QTreeWidgetItem* site = Site(0);
  QTreeWidgetItem* camera = site->child(0);
  int asked = 0;
  bool answer = false;
  window_->SetOperatorLoginPrompt([&] { return ++asked, answer; });

  emit window_->Tree()->itemClicked(camera, 0);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(window_->Grid().PanesInUse(), 0);
  emit window_->Tree()->itemDoubleClicked(site, 0);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(Told(text::kConnectFailed), 0);  // no connection was tried

  answer = true;
  emit window_->Tree()->itemClicked(camera, 0);
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(window_->Grid().PanesInUse(), 1);
  EXPECT_TRUE(CameraPlaying(camera->data(0, kItemDataRole).toUInt()));
  emit window_->Tree()->itemDoubleClicked(site, 0);
  EXPECT_EQ(asked, 3);  // logged in now
  EXPECT_EQ(Told(text::kConnectFailed), 1);
}

// Boxes raised while a dialog is open belong to that dialog: they show over it and can be closed.
TEST_F(RecorderWindowTest, MessageBoxesOverADialogBelongToIt) {
  settings_.SetOperator("boss", HashOperatorPassword("right"));
  MakeWindow(false);
  bool boxOnDialog = false;
  bool boxVisible = false;
  Qt::WindowModality modality = Qt::NonModal;
  QRect dialogAt, okAt, cancelAt;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<OperatorLoginDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    dialogAt = QRect(dialog->pos(), dialog->size());
    okAt = dialog->findChild<QPushButton*>("ok")->geometry();
    cancelAt = dialog->findChild<QPushButton*>("cancel")->geometry();
    dialog->findChild<QLineEdit*>("user")->setText("boss");
    dialog->findChild<QLineEdit*>("password")->setText("wrong");
    dialog->findChild<QPushButton*>("ok")->click();
    if (auto* box = dialog->findChild<QMessageBox*>()) {
      boxOnDialog = box->parentWidget() == dialog;
      boxVisible = box->isVisible();
      modality = box->windowModality();
      EXPECT_EQ(box->text(), QString::fromUtf8(text::kOperatorLoginWrong));
      box->button(QMessageBox::Ok)->click();
    }
    dialog->reject();
  });
  EXPECT_FALSE(window_->RequestOperatorLogin());
  // The login's skin and place: 322 x 178 at 420/1000 of the 808 x 657 video area's width and
  // half its height, OK and Cancel at (78, 144) and (188, 144).
  EXPECT_EQ(dialogAt, QRect(339, 328, 322, 178));
  EXPECT_EQ(okAt.topLeft(), QPoint(78, 144));
  EXPECT_EQ(cancelAt.topLeft(), QPoint(188, 144));
  for (int id : {454, 455, 456}) EXPECT_TRUE(HasViewerBitmap(id)) << id;
  EXPECT_TRUE(boxOnDialog);
  EXPECT_TRUE(boxVisible);
  EXPECT_EQ(modality, Qt::WindowModal);

  // The Connect dialog's refusal, through the window's own command.
  window_->SetOperatorLoggedIn(true);
  boxOnDialog = false;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<ConnectDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    dialog->findChild<QPushButton*>("connect")->click();  // no address: refused
    if (auto* box = dialog->findChild<QMessageBox*>()) {
      boxOnDialog = box->parentWidget() == dialog;
      box->button(QMessageBox::Ok)->click();
    }
    dialog->reject();
  });
  ASSERT_TRUE(window_->RunCommand(kCmdConnect));
  EXPECT_TRUE(boxOnDialog);
  // Without a dialog open the box belongs to the window and holds nothing.
  window_->Notify("Warning", "plain");
  auto* box = window_->findChild<QMessageBox*>("messageBox");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->windowModality(), Qt::NonModal);
  box->close();
}

// A recorder in trouble on every camera, faster than any real one: a stream that breaks every
// 60 ms, reconnects answered with a head of 0 x 0, records of absurd length. The window keeps one
// box per recorder and condition, naming its panes (none for a stream that merely went down: its
// pane shows it), the repeats go to the status line, and what the channels keep of their attempts
// stays small. Once the user closes the box, the next report of the condition raises one again.
TEST_F(RecorderWindowTest, ARecorderInTroubleRaisesOneBoxPerRecorderAndCondition) {
  struct Case {
    sim::Fault fault;
    int after;
    size_t boxes;
    const char* says;  // in every box
  } cases[] = {
      {sim::Fault::BreakEvery, 60, 0, ""},
      {sim::Fault::BadHead, 2, 1, "picture size 0 x 0"},
      {sim::Fault::AbsurdLength, 1, 1, "is broken"},
  };
  constexpr int kCameras = 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(sim::FaultName(c.fault));
    auto& recorder = StartDefaultRecorder(kCameras, sim::Pacing::RealTime, sim::FaultPlan{c.fault, c.after},
                                          "Sim" + std::to_string(int(c.fault)));
    MakeWindow(false);
    ASSERT_TRUE(window_->ConnectDefaultSite());
    ASSERT_TRUE(test::WaitUntil([&] { return window_->Grid().PanesInUse() == kCameras; }, 10000));
    for (int round = 0; round < 2; ++round) {
      // Many reports per camera.
      const int seen = recorder.Connections(sim::SimPort::Stream);
      ASSERT_TRUE(
          test::WaitUntil([&] { return recorder.Connections(sim::SimPort::Stream) >= seen + 5 * kCameras; }, 30000));
      const auto boxes = Boxes();
      EXPECT_EQ(boxes.size(), c.boxes) << round;
      for (QMessageBox* b : boxes) {
        ASSERT_TRUE(b);
        EXPECT_TRUE(b->text().contains(c.says)) << b->text().toStdString();
        EXPECT_TRUE(b->text().startsWith("panes 1, 2, 3, 4: ")) << b->text().toStdString();
      }
      // More of the same: the same boxes stay, no other comes.
      const int later = recorder.Connections(sim::SimPort::Stream);
      ASSERT_TRUE(test::WaitUntil([&] { return recorder.Connections(sim::SimPort::Stream) >= later + 8; }, 30000));
      EXPECT_EQ(Boxes(), boxes);
      EXPECT_TRUE(window_->StatusLine()->text().contains("times")) << window_->StatusLine()->text().toStdString();
      for (int pane = 0; pane < kCameras; ++pane) {
        ASSERT_NE(window_->LiveChannelAt(pane), nullptr);
        EXPECT_LE(window_->LiveChannelAt(pane)->ConnectAttempts().size(), LiveChannel::kAttemptsKept);
      }
      // The user closes them.
      for (QMessageBox* b : boxes)
        if (b) b->close();
    }
    EXPECT_EQ(window_->Grid().Kind(0), PaneKind::Live);  // still trying
    window_.reset();
    recorder.Stop();
  }
}

// A recorder that flaps: every stream connection gets its head and half a record, then closes,
// and the 4 panes reconnect as fast as they retry. Over a fixed number of reconnects the panes
// keep saying the stream is down without a repaint or a wake-up of the video area per reconnect
// (the window thread stays free); the reports still count on the status line. When the streams
// run again the pictures come back, and the next break shows in the panes again. Reports that
// pile up while the window thread is busy wait as one per pane, counted.
TEST_F(RecorderWindowTest, AFlappingRecorderCostsTheVideoAreaNothingPerReconnect) {
  // Window-thread work done for the video area: paints of its picture surface, wake-ups of its
  // call queue.
  struct Counter : QObject {
    QWidget* video = nullptr;
    int paints = 0;
    int wakeUps = 0;
    bool eventFilter(QObject* o, QEvent* e) override {
      const bool ofVideo = o->parent() == video;
      if (ofVideo && e->type() == QEvent::Paint) ++paints;
      if (ofVideo && e->type() == QEvent::MetaCall && qobject_cast<CallQueue*>(o)) ++wakeUps;
      return false;
    }
  };
  constexpr int kCameras = 4;
  auto& recorder =
      StartDefaultRecorder(kCameras, sim::Pacing::RealTime, sim::FaultPlan{sim::Fault::CloseMidRecord, 0});
  MakeWindow(false);
  ASSERT_TRUE(window_->ConnectDefaultSite());
  ASSERT_TRUE(test::WaitUntil([&] { return window_->Grid().PanesInUse() == kCameras; }, 10000));
  const auto& frames = window_->Video()->Display().frames;
  const auto allDown = [&] {
    for (int k = 0; k < kCameras; ++k)
      if (!frames[size_t(k)].down) return false;
    return true;
  };
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(test::WaitUntil(allDown, 30000));
    Counter counter;
    counter.video = window_->Video();
    test::App().installEventFilter(&counter);
    const int seen = recorder.Connections(sim::SimPort::Stream);
    constexpr int kReconnects = 200;
    ASSERT_TRUE(test::WaitUntil([&] { return recorder.Connections(sim::SimPort::Stream) >= seen + kReconnects; },
                                60000));
    test::App().removeEventFilter(&counter);
    EXPECT_LE(counter.paints, 1);
    EXPECT_LE(counter.wakeUps, 1);
    EXPECT_TRUE(allDown());
    EXPECT_EQ(frames[0].caption, "Camera 01");
    EXPECT_TRUE(window_->StatusLine()->text().contains("times")) << window_->StatusLine()->text().toStdString();

    // The recorder streams again (each connection for a while): every pane shows pictures; then
    // it flaps once more.
    recorder.SetFault(sim::SimPort::Stream, sim::FaultPlan{sim::Fault::BreakEvery, 1500});
    ASSERT_TRUE(test::WaitUntil(
        [&] {
          for (int k = 0; k < kCameras; ++k)
            if (!window_->Video()->Display().HasPicture(k)) return false;
          return true;
        },
        30000));
    recorder.SetFault(sim::SimPort::Stream, sim::FaultPlan{sim::Fault::CloseMidRecord, 0});
  }

  // The window thread is held while the panes reconnect 100 times, then the recorder goes: what
  // waits for the window is one report per pane (and a repaint request), and the status line
  // counts every stream that ended, each in one report.
  ASSERT_TRUE(test::WaitUntil(allDown, 30000));
  const auto waiting = [&] {
    size_t n = 0;
    for (const CallQueue* q : window_->findChildren<CallQueue*>()) n += q->Waiting();
    return n;
  };
  const int held = recorder.Connections(sim::SimPort::Stream);
  for (int polls = 0; polls < 6000 && recorder.Connections(sim::SimPort::Stream) < held + 100; ++polls)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_LE(waiting(), size_t(kCameras) + 1);
  recorder.Stop();
  // A connection the recorder took but sent no head on before it went was no stream.
  const int streams = recorder.Connections(sim::SimPort::Stream);
  const auto count = [&] {
    const QRegularExpressionMatch m = QRegularExpression(R"(\((\d+) times\))").match(window_->StatusLine()->text());
    return m.hasMatch() ? m.captured(1).toInt() : 0;
  };
  EXPECT_TRUE(test::WaitUntil([&] { return count() >= streams - kCameras; }, 10000))
      << count() << " < " << streams << ": " << window_->StatusLine()->text().toStdString();
  EXPECT_LE(count(), streams);
}

// The default site's recorder is down at start: the user is told once, and the connect is tried
// again until the recorder is back; then its cameras come into the tree.
TEST_F(RecorderWindowTest, ADefaultSiteThatCannotBeReachedIsToldOnceAndTriedAgain) {
  uint16_t port = 0;
  {
    sim::RecorderSimulator gone(sim::SimulatorOptions{});
    ASSERT_EQ(gone.Start(), SocketStatus::Ok);
    port = gone.ControlPort();
  }
  SaveSite("Down", port, true);
  settings_.SetAutoPlay(false);
  MainWindowOptions o;
  o.notify = [this](const QString& title, const QString& message) { messages_.push_back({title, message}); };
  o.defaultSiteRetry = std::chrono::milliseconds(50);
  window_ = std::make_unique<MainWindow>(settings_, o);
  EXPECT_FALSE(window_->ConnectDefaultSite());
  EXPECT_EQ(Told(text::kConnectFailed), 1);
  QTest::qWait(500);  // several attempts fail meanwhile
  EXPECT_EQ(Told(text::kConnectFailed), 1);
  EXPECT_EQ(Site(0)->childCount(), 0);

  sim::SimulatorOptions back;
  back.port = port;
  back.cameras = 2;
  StartRecorder(back);
  ASSERT_TRUE(test::WaitUntil([&] { return Site(0)->childCount() == 2; }, 10000));
  EXPECT_EQ(Told(text::kConnectFailed), 1);
}

// Camera names reach the tree with their control and direction characters shown as U+FFFD: a
// newline does not split an entry, a right-to-left override does not turn the name around.
TEST_F(RecorderWindowTest, CameraNamesShowTheirControlCharacters) {
  sim::SimulatorOptions o;
  o.cameras = 4;
  o.cameraNames = {{1, "Gate\nYard"}, {2, "live\u202Efdp.exe"}, {3, "\u2067Back\u2069\x7F\u0085"}, {4, "门口 1"}};
  auto& recorder = StartRecorder(o);
  SaveSite("Names", recorder.ControlPort(), true);
  settings_.SetAutoPlay(false);
  MakeWindow();
  ASSERT_TRUE(window_->ConnectDefaultSite());
  ASSERT_TRUE(test::WaitUntil([&] { return Site(0)->childCount() == 4; }, 10000));
  const char* shown[] = {"Cam 01--Gate\uFFFDYard", "Cam 02--live\uFFFDfdp.exe", "Cam 03--\uFFFDBack\uFFFD\uFFFD\uFFFD",
                         "Cam 04--门口 1"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Site(0)->child(i)->text(0), QString::fromUtf8(shown[i])) << i;
}

// A recorder that accepts the login and then floods replies that answer no request (refused
// logins, day masks, device information): none reaches the user as a box; they are dropped and
// counted on the status line, and the camera tree is built as usual.
TEST_F(RecorderWindowTest, RepliesThatAnswerNoRequestAreDroppedAndCounted) {
  sim::SimulatorOptions o;
  o.cameras = 1;
  o.faults[sim::SimPort::Control] = sim::FaultPlan{sim::Fault::StrayReplies, 3000};
  auto& recorder = StartRecorder(o);
  SaveSite("Sim", recorder.ControlPort(), true);
  settings_.SetAutoPlay(false);
  MakeWindow(false);
  ASSERT_TRUE(window_->ConnectDefaultSite());
  ASSERT_TRUE(test::WaitUntil(
      [&] { return window_->StatusLine()->text().contains("3000 replies that answered no request"); }, 20000))
      << window_->StatusLine()->text().toStdString();
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(Site(0)->childCount(), 1);
  const auto connection = window_->Connections().FirstWithHost("127.0.0.1", recorder.ControlPort());
  ASSERT_TRUE(connection);
  EXPECT_EQ(connection->StrayReplies(), 3000u);
}

// Logins the recorder refuses, one after another: one box for the recorder while it is open,
// the repeats counted on the status line; a box the user closed comes back at the next one.
TEST_F(RecorderWindowTest, RefusedLoginsOfOneRecorderShareOneBox) {
  auto& recorder = StartRecorder({});
  MakeWindow(false);
  ConnectRequest r;
  r.site = SiteRecord{"Wrong", "127.0.0.1", "admin", "wrong", recorder.ControlPort(), 0, 0};
  for (int i = 0; i < 3; ++i) ASSERT_EQ(window_->ConnectFromDialog(r), "");
  ASSERT_TRUE(test::WaitUntil([&] { return window_->StatusLine()->text().contains("(3 times)"); }, 10000))
      << window_->StatusLine()->text().toStdString();
  const auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0]->text(), QString::fromUtf8(text::kLoginRefused));
  boxes[0]->close();
  ASSERT_EQ(window_->ConnectFromDialog(r), "");
  ASSERT_TRUE(test::WaitUntil([&] { return Boxes().size() == 1; }, 10000));
  EXPECT_EQ(recorder.LoginsRefused(), 4);
}

// SIGTERM (logout, shutdown, systemctl stop) while a camera records: the program ends as its Exit
// button ends it, and the recording is finalised (its duration set, its index written).
TEST_F(RecorderWindowTest, ATermSignalEndsTheProgramWithItsRecordingFinalised) {
  StartDefaultRecorder(1, sim::Pacing::RealTime);
  settings_.SetAutoPlay(false);
  ViewerApp app;
  bool started = false;
  bool signalled = false;
  std::filesystem::path recording;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    MainWindow* w = app.Window();
    if (!w || signalled) return;
    QTreeWidgetItem* site = w->Tree()->topLevelItemCount() ? w->Tree()->topLevelItem(0) : nullptr;
    if (!started && site && site->childCount() == 1) started = w->StartLiveCamera(site->child(0), true);
    LiveChannel* channel = w->LiveChannelAt(0);
    if (channel && channel->PicturesShown() > 10 && channel->Recorder()->Writing()) {
      recording = channel->Recorder()->CurrentPath();
      signalled = true;
      ::kill(::getpid(), SIGTERM);
    }
  });
  poll.start(20);
  QObject net;  // a safety net only, gone with the test
  QTimer::singleShot(30000, &net, [] { QApplication::exit(3); });
  EXPECT_EQ(app.Run(test::App()), 0);
  ASSERT_TRUE(signalled);
  DvrFileReader reader;
  ASSERT_EQ(reader.Open(recording), DvrError::None) << recording;
  EXPECT_EQ(reader.header().finalised, 1);
  EXPECT_GT(reader.header().duration, 0u);
  EXPECT_GT(reader.index().UsedCount(), 0u);
}

// The program itself, as the desktop or systemd ends it: each of SIGTERM, SIGINT and SIGHUP lets
// it leave its event loop and exit with 0 (not die of the signal) while a live camera plays.
TEST_F(RecorderWindowTest, TheProgramEndsInOrderOnTermIntAndHup) {
  auto& recorder = StartDefaultRecorder(1, sim::Pacing::RealTime);
  ::setenv("DVR_AUDIO_DEVICE", "null", 1);
  for (const int signo : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signo);
    const int before = recorder.Connections(sim::SimPort::Stream);
    pid_t pid = 0;
    char program[] = TELVISTA_PATH;
    char* argv[] = {program, nullptr};
    ASSERT_EQ(::posix_spawn(&pid, program, nullptr, nullptr, argv, environ), 0);
    // The camera plays: its channel has connected.
    const bool playing = test::WaitUntil([&] { return recorder.Connections(sim::SimPort::Stream) > before; }, 30000);
    ::kill(pid, signo);
    int status = 0;
    if (!test::WaitForExit(pid, 30000, &status)) FAIL() << "the program did not end";
    EXPECT_TRUE(playing);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

}  // namespace
}  // namespace dvr::viewer
