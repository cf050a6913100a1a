// The main window against the recorder simulator as a user meets it: the settings that reach the
// logins and the panes, one site per recorder, menus per recorder, recorders that restart, stall
// or never answer, and the program's end on a signal.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <fstream>

#include "recording/dvr_file_reader.h"
#include "viewer/app/control/command_table.h"
#include "viewer/app/control/ptz_panel.h"
#include "viewer/app/panes/call_queue.h"
#include "viewer/app/settings/viewer_strings.h"
#include "viewer/app/sites/camera_tree_items.h"
#include "viewer/app/tests/held_decoder_open.h"
#include "viewer/app/viewer_app.h"
#include "viewer/app/window/tests/recorder_window_fixture.h"
#include "viewer/protocol/control_header.h"

namespace dvr::viewer {
namespace {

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

// A reply on its way to the window when its site is disconnected (a login answered again, as a
// recorder that was slow to answer does) builds no tree for the site that is gone; the site
// connects again at once on a new connection.
TEST_F(RecorderWindowTest, AReplyOnItsWayWhenTheSiteIsDisconnectedReachesNoSite) {
  auto& recorder = StartDefaultRecorder(2);
  settings_.SetAutoPlay(false);
  MakeWindow();
  ASSERT_TRUE(window_->ConnectDefaultSite());
  ASSERT_TRUE(test::WaitUntil([&] { return Site(0)->childCount() == 2; }, 10000));
  test::WaitUntil([] { return false; }, 300);  // the rest of the login's replies reach the window
  auto old = window_->Connections().Lookup("127.0.0.1", recorder.ControlPort());
  ASSERT_TRUE(old);
  const ConnectionKey oldKey = old->Key();
  ASSERT_TRUE(old->SendLogin(old->LastLogin()));
  old.reset();
  // The answer (the login and the two cameras' preset names) is posted, the window has not run it.
  auto waiting = [&] {
    size_t n = 0;
    for (const CallQueue* q : window_->findChildren<CallQueue*>()) n += q->Waiting();
    return n;
  };
  for (int i = 0; i < 5000 && waiting() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_GE(waiting(), 3u);

  window_->SetOperatorLoginPrompt([] { return true; });
  window_->Tree()->setCurrentItem(Site(0));
  ASSERT_TRUE(window_->RunCommand(kCmdSiteDisconnect));
  EXPECT_FALSE(window_->Connections().Holds(oldKey));
  test::WaitUntil([] { return false; }, 300);  // the posted answer runs
  EXPECT_EQ(Site(0)->childCount(), 0);
  EXPECT_EQ(window_->DeviceRecords().Find("127.0.0.1", recorder.ControlPort()), nullptr);

  ASSERT_TRUE(window_->ConnectDefaultSite());
  ASSERT_TRUE(test::WaitUntil([&] { return Site(0)->childCount() == 2; }, 10000));
  EXPECT_NE(window_->Connections().Lookup("127.0.0.1", recorder.ControlPort())->Key().connection, oldKey.connection);
  EXPECT_TRUE(messages_.empty());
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
  EXPECT_TRUE(test::WaitUntil([&] { return Told(text::kConnectFailed) == 1; }, 10000));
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
  EXPECT_TRUE(window_->ConnectDefaultSite());
  ASSERT_TRUE(test::WaitUntil([&] { return Told(text::kConnectFailed) == 1; }, 10000));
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

// A decoder open that takes its time (an XviD open costs up to a quarter of a second) while the
// camera is stopped: the stop returns without waiting for it, another camera takes the pane at
// once, and the old channel, when its open returns at last and it ends, leaves that pane alone.
TEST_F(RecorderWindowTest, AStopReturnsDuringADecoderOpenAndTheOldChannelLeavesThePanesNewCamera) {
  test::HeldDecoderOpen held;
  decoders_ = held.Factory();
  StartDefaultRecorder(2);
  settings_.SetAutoPlay(false);
  MakeWindow();
  ASSERT_TRUE(window_->ConnectDefaultSite());
  ASSERT_TRUE(test::WaitUntil([&] { return Site(0)->childCount() == 2; }, 10000));
  QTreeWidgetItem* first = Site(0)->child(0);
  QTreeWidgetItem* second = Site(0)->child(1);

  ASSERT_TRUE(window_->StartLiveCamera(first, false));
  ASSERT_TRUE(held.WaitEntered(10000));
  window_->StopLiveCamera(first);
  EXPECT_FALSE(held.Returned());  // the window did not wait for the open
  EXPECT_EQ(window_->Grid().Kind(0), PaneKind::Free);

  ASSERT_TRUE(window_->StartLiveCamera(second, false));
  ASSERT_NE(window_->LiveChannelAt(0), nullptr);
  ASSERT_TRUE(test::WaitUntil([&] { return window_->Video()->Display().HasPicture(0); }, 10000));
  // The new camera shows no more pictures: a change in the pane now can only come from the old one.
  window_->LiveChannelAt(0)->SetDrawingEnabled(false);
  ASSERT_TRUE(test::WaitForStillPane(*window_->Video(), 0, 300, 10000));
  held.Release();
  ASSERT_TRUE(held.WaitGone(10000));
  test::WaitUntil([] { return false; }, 300);  // what the old channel asked of the window arrives
  EXPECT_TRUE(window_->Video()->Display().HasPicture(0));
  EXPECT_EQ(window_->Grid().Kind(0), PaneKind::Live);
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
