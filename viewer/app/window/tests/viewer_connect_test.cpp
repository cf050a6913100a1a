// Connecting a site as the window does it, with the connect held on the network (an unreachable
// recorder, a slow name server): the window's thread goes on meanwhile, and a site disconnected
// before the connect comes back does not get it.
#include <QTest>
#include <QTimer>

#include "viewer/app/control/command_table.h"
#include "viewer/app/control/ptz_panel.h"
#include "viewer/app/tests/held_connect.h"
#include "viewer/app/window/tests/recorder_window_fixture.h"

namespace dvr::viewer {
namespace {

bool AnySiteHasCameras(const QTreeWidget& tree, int cameras) {
  for (int i = 0; i < tree.topLevelItemCount(); ++i)
    if (tree.topLevelItem(i)->childCount() == cameras) return true;
  return false;
}

TEST_F(RecorderWindowTest, AConnectHeldOnTheNetworkLeavesTheWindowRunning) {
  const struct {
    const char* path;
    bool dialog;
  } cases[] = {{"the default site", false}, {"the Connect dialog", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    sim::SimulatorOptions o;
    o.cameras = 2;
    auto& recorder = StartRecorder(o);
    settings_.SetAutoPlay(false);
    if (!c.dialog) SaveSite("Held", recorder.ControlPort(), true);
    MakeWindow();
    test::HeldConnect held(recorder.ControlPort());
    std::optional<QString> answer;
    if (c.dialog) {
      ConnectRequest r;
      const uint16_t port = recorder.ControlPort();
      r.site = SiteRecord{"Dialog", "127.0.0.1", "admin", "admin", port, port + 1, port + 2};
      window_->ConnectFromDialog(r, [&](const QString& error) { answer = error; });
    } else {
      ASSERT_TRUE(window_->ConnectDefaultSite());
    }
    ASSERT_TRUE(held.WaitEntered(5000));
    // The window's thread came back from the connect and runs its events while it is held.
    bool ran = false;
    QTimer::singleShot(0, window_.get(), [&] { ran = true; });
    ASSERT_TRUE(test::WaitUntil([&] { return ran; }, 5000));
    EXPECT_FALSE(held.Returned());
    EXPECT_FALSE(answer);
    EXPECT_EQ(recorder.LoginsAccepted(), 0);

    held.Release();
    ASSERT_TRUE(test::WaitUntil([&] { return AnySiteHasCameras(*window_->Tree(), 2); }, 10000));
    if (c.dialog) EXPECT_EQ(answer, QString());
    EXPECT_EQ(recorder.LoginsAccepted(), 1);
    EXPECT_TRUE(messages_.empty());
  }
}

TEST_F(RecorderWindowTest, ASiteDisconnectedWhileItsConnectIsHeldDoesNotGetTheLateConnection) {
  auto& recorder = StartDefaultRecorder(2);
  settings_.SetAutoPlay(false);
  MakeWindow();
  {
    test::HeldConnect held(recorder.ControlPort());
    ASSERT_TRUE(window_->ConnectDefaultSite());
    ASSERT_TRUE(held.WaitEntered(5000));
    window_->SetOperatorLoginPrompt([] { return true; });
    window_->Tree()->setCurrentItem(Site(0));
    ASSERT_TRUE(window_->RunCommand(kCmdSiteDisconnect));
    held.Release();
    ASSERT_TRUE(test::WaitUntil([&] { return recorder.Connections(sim::SimPort::Control) == 1; }, 10000));
  }
  test::WaitUntil([] { return false; }, 300);  // the connect's result reaches the window
  EXPECT_EQ(window_->Connections().Count(), 0);
  EXPECT_EQ(Site(0)->childCount(), 0);
  EXPECT_EQ(recorder.LoginsAccepted(), 0);

  // Connected again, the site gets a connection of its own.
  ASSERT_TRUE(window_->ConnectDefaultSite());
  ASSERT_TRUE(test::WaitUntil([&] { return Site(0)->childCount() == 2; }, 10000));
  EXPECT_EQ(recorder.LoginsAccepted(), 1);
  EXPECT_TRUE(messages_.empty());
}

// A site connected again while its first connect is held gets one connection and one login: the
// first connect's late result is dropped.
TEST_F(RecorderWindowTest, ASiteConnectedAgainWhileItsConnectIsHeldKeepsOnlyTheNewerConnection) {
  auto& recorder = StartDefaultRecorder(2);
  settings_.SetAutoPlay(false);
  MakeWindow();
  test::HeldConnect held(recorder.ControlPort());
  ASSERT_TRUE(window_->ConnectDefaultSite());
  ASSERT_TRUE(held.WaitEntered(5000));
  ASSERT_TRUE(window_->ConnectDefaultSite());  // this one goes through
  ASSERT_TRUE(test::WaitUntil([&] { return Site(0)->childCount() == 2; }, 10000));
  const uint64_t connection = window_->Connections().Lookup("127.0.0.1", recorder.ControlPort())->Key().connection;
  held.Release();
  ASSERT_TRUE(test::WaitUntil([&] { return recorder.Connections(sim::SimPort::Control) == 2; }, 10000));
  test::WaitUntil([] { return false; }, 300);  // the first connect's result reaches the window
  EXPECT_EQ(window_->Connections().Count(), 1);
  EXPECT_EQ(window_->Connections().Lookup("127.0.0.1", recorder.ControlPort())->Key().connection, connection);
  EXPECT_EQ(recorder.LoginsAccepted(), 1);
  EXPECT_TRUE(messages_.empty());
}

// A PTZ command for a recorder whose connection died: the window does not wait for the connection
// to be made again; the commands wait for it and go out once it is up, after the login.
TEST_F(RecorderWindowTest, CommandsForARecorderBeingConnectedAgainWaitForItsConnection) {
  auto& recorder = StartDefaultRecorder(1);
  MakeWindow();
  window_->SetOperatorLoggedIn(true);
  ASSERT_TRUE(window_->ConnectDefaultSite());
  ASSERT_TRUE(test::WaitUntil([&] { return window_->Grid().PanesInUse() == 1; }, 10000));
  auto connection = window_->Connections().Lookup("127.0.0.1", recorder.ControlPort());
  ASSERT_TRUE(connection);
  recorder.DropControlConnections();
  ASSERT_TRUE(test::WaitUntil([&] { return !connection->IsAlive(); }, 5000));
  connection.reset();

  test::HeldConnect held(recorder.ControlPort());
  window_->DisplayState().selected_pane = 0;
  BitmapButton* left = Dialog().Panel().Button(PtzButton::Left);
  QTest::mousePress(left, Qt::LeftButton);
  ASSERT_TRUE(held.WaitEntered(5000));
  QTest::mouseRelease(left, Qt::LeftButton);
  bool ran = false;
  QTimer::singleShot(0, window_.get(), [&] { ran = true; });
  ASSERT_TRUE(test::WaitUntil([&] { return ran; }, 5000));
  EXPECT_FALSE(held.Returned());
  EXPECT_TRUE(recorder.PtzCommands().empty());

  held.Release();
  ASSERT_TRUE(test::WaitUntil([&] { return recorder.PtzCommands().size() == 3; }, 10000));
  EXPECT_EQ(recorder.PtzCommands()[0].code, PTZ_LEFT);
  EXPECT_EQ(recorder.LoginsAccepted(), 2);
  EXPECT_TRUE(window_->Connections().Lookup("127.0.0.1", recorder.ControlPort())->IsAlive());
}

}  // namespace
}  // namespace dvr::viewer
