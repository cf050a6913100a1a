// The PTZ panel and the pane menu's recorder commands against the recorder simulator: presses and
// releases send the panel's codes to the selected pane's recorder, toggles flip per pane, presets
// and the tour go out, and output toggles round-trip through the recorder's device information.
#include <gtest/gtest.h>

#include <QTest>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "tools/recorder-sim/recorder_simulator.h"
#include "viewer/app/control/ptz_panel.h"
#include "viewer/app/control/recorder_outputs.h"
#include "viewer/app/settings/viewer_bitmaps.h"
#include "viewer/app/tests/viewer_test_support.h"

namespace dvr::viewer {
namespace {

// Replies of the simulator, waited for by the test thread.
class Replies final : public ControlEvents {
 public:
  // Runs on the thread that delivers the simulator's replies. The count and the notify happen
  // under the lock the test thread waits on, so no login is missed.
  void OnLoginAccepted(const ConnectionKey&, const LoginContext&, const LoginReply&) override {
    std::lock_guard l(lock_);
    ++logins_;
    cv_.notify_all();
  }
  void OnDeviceInfo(const ConnectionKey&, const DeviceInfoReply& reply) override {
    std::lock_guard l(lock_);
    infos_.push_back(reply);
    cv_.notify_all();
  }
  // Returns true once at least n logins have arrived, and false after five seconds.
  bool WaitLogins(int n) {
    std::unique_lock l(lock_);
    return cv_.wait_for(l, std::chrono::seconds(5), [&] { return logins_ >= n; });
  }
  // Returns the nth reply, counting from 1, so each request waits for its own answer while earlier
  // replies stay stored. Returns empty after five seconds.
  std::optional<DeviceInfoReply> WaitInfo(size_t n) {
    std::unique_lock l(lock_);
    if (!cv_.wait_for(l, std::chrono::seconds(5), [&] { return infos_.size() >= n; })) return std::nullopt;
    return infos_[n - 1];
  }

 private:
  std::mutex lock_;
  std::condition_variable cv_;
  int logins_ = 0;
  std::vector<DeviceInfoReply> infos_;
};

// Polls every 2 ms for up to five seconds, for state such as the simulator's command list, which
// sends no notification.
bool WaitFor(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

class PtzAgainstSimulator : public ::testing::Test {
 protected:
  void SetUp() override {
    test::App();
    sim::SimulatorOptions options;
    options.pacing = sim::Pacing::Fast;
    // Three outputs give the device information three output names, which the output test checks.
    options.outputs = 3;
    sim_ = std::make_unique<sim::RecorderSimulator>(options);
    ASSERT_EQ(sim_->Start(), SocketStatus::Ok);
    // The table reports into replies_, which has to outlive it.
    table_ = std::make_unique<ConnectionTable>(replies_);
    const auto ensured = table_->Ensure("127.0.0.1", sim_->ControlPort());
    ASSERT_GE(ensured.index, 0);
    LoginContext login;
    login.site.user = "admin";
    login.site.password = "admin";
    ASSERT_TRUE(table_->At(ensured.index)->SendLogin(login));
    // The login has to be accepted before any PTZ command, so setup blocks until the reply
    // arrives.
    ASSERT_TRUE(replies_.WaitLogins(1));
    // Pane 1 shows camera 2 of the simulator; every other pane is free.
    controller_ = std::make_unique<PtzController>(*table_, [](int pane) -> std::optional<PtzTarget> {
      // Only pane 1 has a target, camera 2 on the simulator. Any other pane resolves to nothing
      // and sends nothing.
      if (pane != 1) return std::nullopt;
      return PtzTarget{"127.0.0.1", 2};
    });
  }

  // Waits until at least n commands have arrived and returns all of them, so callers can assert
  // the exact count and catch any extra command.
  std::vector<PtzCommand> Sent(size_t n) {
    EXPECT_TRUE(WaitFor([&] { return sim_->PtzCommands().size() >= n; })) << "waiting for " << n;
    return sim_->PtzCommands();
  }

  // Declared first, so it is destroyed after the table that holds a reference to it, since members
  // are destroyed in reverse order.
  Replies replies_;
  std::unique_ptr<sim::RecorderSimulator> sim_;
  std::unique_ptr<ConnectionTable> table_;
  std::unique_ptr<PtzController> controller_;
};

TEST_F(PtzAgainstSimulator, PressAndReleaseSendStartThenStopCodes) {
  QWidget window;
  window.resize(1280, 1024);
  int selected = 1;
  // Both pane callbacks read selected whenever they are called, so changing it later redirects the
  // panel.
  PtzPanel panel(&window, 1280, 1024, *controller_, [&] { return selected; }, [&] { return selected; });
  BitmapButton* up = panel.Button(PtzButton::Up);
  // At 1280 by 1024 the panel puts Up at the same corner that PlacePtzButton gives.
  EXPECT_EQ(up->geometry().topLeft(), QPoint(1156, 612));

  QTest::mousePress(up, Qt::LeftButton);
  // The button keeps its pressed look while it is held.
  EXPECT_FALSE(up->Released());
  QTest::mouseRelease(up, Qt::LeftButton);
  EXPECT_TRUE(up->Released());
  QTest::mousePress(panel.Button(PtzButton::ZoomWide), Qt::LeftButton);
  QTest::mouseRelease(panel.Button(PtzButton::ZoomWide), Qt::LeftButton);

  const auto sent = Sent(6);
  ASSERT_EQ(sent.size(), 6u);
  // Up sends press 0, then release 24 and 10. ZoomWide sends press 7, then release 25 and 10. All
  // go to camera 2 with speed 0.
  const uint8_t codes[] = {0, 24, 10, 7, 25, 10};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(sent[i].code, codes[i]) << i;
    EXPECT_EQ(sent[i].channel, 2);
    EXPECT_EQ(sent[i].speed, 0);
  }

  // A free pane sends nothing.
  selected = 0;
  QTest::mousePress(up, Qt::LeftButton);
  QTest::mouseRelease(up, Qt::LeftButton);
  // Press returns 0 when the pane has no target.
  EXPECT_EQ(controller_->Press(PtzButton::Left, 0), 0);
  // An absence cannot be waited for, so the test sleeps briefly and then checks that the count
  // stayed at six.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(sim_->PtzCommands().size(), 6u);
}

TEST_F(PtzAgainstSimulator, HidingAHeldButtonStopsTheMovement) {
  QWidget window;
  window.resize(1024, 768);
  PtzPanel panel(&window, 1024, 768, *controller_, [] { return 1; }, [] { return 1; });
  window.show();
  QTest::mousePress(panel.Button(PtzButton::Left), Qt::LeftButton);
  // Hiding the window while Left is held sends the release codes, 23 then 10, after the press code
  // 2.
  window.hide();
  const auto sent = Sent(3);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].code, 2);
  EXPECT_EQ(sent[1].code, 23);
  EXPECT_EQ(sent[2].code, 10);
}

TEST_F(PtzAgainstSimulator, TogglesFlipPerPaneAndShowTheirState) {
  QWidget window;
  PtzPanel panel(&window, 1024, 768, *controller_, [] { return 1; }, [] { return 1; });
  // Toggle buttons act on press alone. Their look shows the pane's state, pressed while off.
  BitmapButton* a = panel.Button(PtzButton::ToggleA);
  QTest::mousePress(a, Qt::LeftButton);  // 1 -> 0: code 15, pressed look
  EXPECT_FALSE(a->Released());
  QTest::mousePress(a, Qt::LeftButton);  // 0 -> 1: code 16
  EXPECT_TRUE(a->Released());
  QTest::mousePress(panel.Button(PtzButton::ToggleB), Qt::LeftButton);  // code 17
  EXPECT_EQ(controller_->FlipToggleC(1), 1);                           // code 13
  EXPECT_EQ(controller_->FlipToggleC(1), 1);                           // code 14
  EXPECT_EQ(controller_->GotoPreset(1, 5), 1);                         // 21, preset in the speed position
  EXPECT_EQ(controller_->PresetTour(1), 1);                            // 30

  const auto sent = Sent(7);
  ASSERT_EQ(sent.size(), 7u);
  const uint8_t codes[] = {15, 16, 17, 13, 14, 21, 30};
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(sent[i].code, codes[i]) << i;
  // The preset number travels in the speed field, and the channel is still camera 2.
  EXPECT_EQ(sent[5].speed, 5);
  EXPECT_EQ(sent[5].channel, 2);

  // The states are per pane: another pane's toggle B still shows the normal look.
  panel.ShowTogglesFor(2);
  // Pane 2 never flipped B, so its B shows the normal look; pane 1's flipped B shows pressed.
  EXPECT_TRUE(panel.Button(PtzButton::ToggleB)->Released());
  panel.ShowTogglesFor(1);
  EXPECT_FALSE(panel.Button(PtzButton::ToggleB)->Released());
}

TEST_F(PtzAgainstSimulator, OutputTogglesRoundTripThroughTheRecorder) {
  auto connection = table_->Lookup("127.0.0.1", sim_->ControlPort());
  ASSERT_TRUE(connection);
  // The device information supplies the output names and states, which the table stores per
  // recorder address and port.
  ASSERT_TRUE(connection->RequestDeviceInfo());
  auto info = replies_.WaitInfo(1);
  ASSERT_TRUE(info);
  RecorderOutputTable outputs;
  const int port = sim_->ControlPort();
  ASSERT_TRUE(outputs.Store("127.0.0.1", port, *info));
  ASSERT_EQ(outputs.Find("127.0.0.1", port)->names.size(), 3u);

  // Pane 4 switches output 2 on; the recorder agrees when asked again.
  EXPECT_EQ(ToggleOutputForPane(*table_, outputs, "127.0.0.1", port, 4, 2), 1);
  // The local table records the new state at once, 5 for pane 4, before the recorder is asked
  // again.
  EXPECT_EQ(outputs.Find("127.0.0.1", port)->states[2], 5u);
  ASSERT_TRUE(connection->RequestDeviceInfo());
  info = replies_.WaitInfo(2);
  ASSERT_TRUE(info);
  // The recorder's own report agrees, and storing it again keeps the same state.
  EXPECT_EQ(info->outputStates[2], 5u);
  ASSERT_TRUE(outputs.Store("127.0.0.1", port, *info));
  EXPECT_EQ(outputs.Find("127.0.0.1", port)->states[2], 5u);

  // And off again.
  EXPECT_EQ(ToggleOutputForPane(*table_, outputs, "127.0.0.1", port, 4, 2), 1);
  // Toggling the same output from the same pane switches it off, state 0.
  EXPECT_EQ(outputs.Find("127.0.0.1", port)->states[2], 0u);
  ASSERT_TRUE(connection->RequestDeviceInfo());
  info = replies_.WaitInfo(3);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->outputStates[2], 0u);

  // A recorder the viewer has no connection to gets nothing.
  EXPECT_EQ(ToggleOutputForPane(*table_, outputs, "10.9.9.9", port, 4, 2), 0);
}

TEST(ViewerBitmaps, PanelImagesComeFromTheResource) {
  test::App();
  // Every picture the panel uses has to be in the resource and has to load.
  for (int id : {221, 228, 223, 222, 227, 226, 225, 224, 468, 467, 466, 465, 399, 406, 405, 404, 401, 400, 403, 402,
                 397, 398, 432, 433, 248, 249}) {
    EXPECT_TRUE(HasViewerBitmap(id)) << id;
    EXPECT_FALSE(ViewerBitmap(id, {}).isNull()) << id;
  }
  // With no size asked, a loaded picture keeps its own size.
  EXPECT_EQ(ViewerBitmap(221, {}).size(), QSize(55, 21));
  // A picture the resource lacks still gives a face of the asked size, and is told on stderr once
  // however often it is asked for.
  test::ExpectMissingPicture(1);
  testing::internal::CaptureStderr();
  // A missing picture yields a face of the asked size, and the second request prints nothing more.
  EXPECT_EQ(ViewerBitmap(1, QSize(10, 12)).size(), QSize(10, 12));
  EXPECT_EQ(ViewerBitmap(1, QSize(10, 12)).size(), QSize(10, 12));
  const std::string told = testing::internal::GetCapturedStderr();
  EXPECT_EQ(told,
            "Telvista: picture 1 is missing from the resource (:/bitmaps/1.xpm or .png); a plain face is shown instead\n");
  // Missing ids and each requested size are recorded, so they can be read back.
  EXPECT_EQ(MissingViewerBitmaps(), std::set<int>{1});
  EXPECT_EQ(RequestedViewerBitmaps()[1], (std::set<std::pair<int, int>>{{10, 12}}));
}

}  // namespace
}  // namespace dvr::viewer
