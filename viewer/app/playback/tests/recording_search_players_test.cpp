// The recording search with the real remote file players, against the recorder simulator: a
// ticked camera asks the recorder's file port for its recording at the line, and when the file
// ends the camera's next recording follows, then nothing more.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>

#include "decoding/decoder_registry.h"
#include "recording/recording_names.h"
#include "tools/fixtures/recording_fixtures.h"
#include "tools/recorder-sim/recorder_simulator.h"
#include "viewer/app/control/command_table.h"
#include "viewer/app/playback/date_dialog.h"
#include "viewer/app/playback/recording_search.h"
#include "viewer/app/playback/remote_players.h"
#include "viewer/app/playback/time_bar.h"
#include "viewer/app/tests/viewer_test_support.h"
#include "viewer/app/window/main_dialog.h"
#include "viewer/app/window/main_window.h"

namespace dvr::viewer {
namespace {

namespace fs = std::filesystem;

class RecordingSearchPlayersTest : public ::testing::Test {
 protected:
  // Runs once for the whole suite, before any test's SetUp builds a window.
  static void SetUpTestSuite() { InitVideoDecoding(); }
  void SetUp() override {
    test::App();
    settings_.SetDisplay("GDI");
    settings_.SetAutoPlay(false);
  }
  // The window is destroyed before the simulator is stopped; sim_ stays null in a test that never
  // started one.
  void TearDown() override {
    window_.reset();
    if (sim_) sim_->Stop();
  }

  // Camera 1's recording of 24-05-17 at 10:30:ss: 50 pictures, about 2 s.
  void Store(int second) {
    char name[40];
    // %02d pads the second, so Store(10) names the file "24-05-17-10-30-10-01.dvr"; 40 bytes holds
    // the 24 characters and the terminator.
    std::snprintf(name, sizeof name, "24-05-17-10-30-%02d-01.dvr", second);
    // The simulator is given config_.Root()/"store" as its store, so the "C" folder here is its
    // drive C, which the RecorderFilePath('C', ...) paths below point to.
    const fs::path local = config_.Root() / "store" / "C" / "dvr_media" / "video" / "24-05-17" / "camera 01" / name;
    fs::create_directories(local.parent_path());
    fixtures::RecordingPlan plan;
    plan.width = 352;
    plan.height = 192;
    plan.frames = 50;
    // With 50 pictures, one key picture every 10 gives five.
    plan.keyInterval = 10;
    const auto rec = fixtures::BuildRecording(plan);
    // A fatal assertion in this helper only returns from Store; the calling test keeps running
    // after it.
    ASSERT_TRUE(rec.ok()) << rec.error;
    ASSERT_EQ(fixtures::WriteRecordingFile(local, rec), DvrError::None);
  }

  test::TempConfig config_;
  ViewerSettings settings_;
  std::unique_ptr<sim::RecorderSimulator> sim_;
  std::unique_ptr<MainWindow> window_;
};

TEST_F(RecordingSearchPlayersTest, ATickedCameraPlaysItsRecordingsOneAfterTheOther) {
  // Two recordings of camera 1 on the same day, at 10:30:00 and 10:30:10.
  Store(0);
  Store(10);
  sim::SimulatorOptions o;
  o.cameras = 1;
  o.store = config_.Root() / "store";
  sim_ = std::make_unique<sim::RecorderSimulator>(o);
  ASSERT_EQ(sim_->Start(), SocketStatus::Ok);
  ASSERT_TRUE(test::SaveDefaultSimSite(config_.Config(), sim_->ControlPort()));
  MainWindowOptions wo;
  wo.notify = [](const QString&, const QString&) {};
  window_ = std::make_unique<MainWindow>(settings_, wo);
  window_->SetOperatorLoggedIn(true);
  window_->show();
  QTreeWidgetItem* site = window_->Tree()->topLevelItem(0);
  ASSERT_TRUE(window_->ConnectDefaultSite());
  // The site's single child is the recorder's one camera, so the site is connected.
  ASSERT_TRUE(test::WaitUntil([&] { return site->childCount() == 1; }, 5000));

  window_->Tree()->setCurrentItem(site);
  ASSERT_TRUE(window_->RunCommand(kCmdSiteRemoteFiles));
  auto* dialog = window_->findChild<DateDialog*>("dateDialog");
  ASSERT_NE(dialog, nullptr);
  dialog->Calendar()->setSelectedDate(QDate(2024, 5, 17));
  dialog->findChild<QPushButton*>("ok")->click();
  RecordingSearch& search = window_->findChild<MainDialog*>()->Search();
  // The bar must exist and camera 1's row must hold both stored recordings as spans.
  ASSERT_TRUE(test::WaitUntil([&] { return search.Bar() && search.Bar()->Slot(0).spans.size() == 2; }, 5000));

  search.Bar()->RowBox(0)->click();
  // The first recording's pictures reach the camera's pane under the remote file caption.
  const PaneFrame& frame = window_->Video()->Display().frames[0];
  // TakeFreshPictures runs inside the poll so the pane's frame, held by reference, is updated
  // between checks.
  ASSERT_TRUE(test::WaitUntil([&] { window_->Video()->TakeFreshPictures(); return frame.width > 0; }, 5000));
  // rfind with position 0 is a prefix test: it returns 0 only if the caption starts with the text.
  EXPECT_EQ(frame.caption.rfind("Remote File : ", 0), 0u);
  const std::string first = RecorderFilePath('C', CalendarTime{2024, 5, 17, 10, 30, 0}, 1);
  const std::string second = RecorderFilePath('C', CalendarTime{2024, 5, 17, 10, 30, 10}, 1);
  // The second request comes only after the first file has played to its end, hence the longer
  // wait.
  ASSERT_TRUE(test::WaitUntil([&] { return sim_->FileRequests().size() == 2; }, 15000));
  const auto requests = sim_->FileRequests();
  EXPECT_EQ(requests[0].path, first);
  EXPECT_EQ(requests[0].offsetSeconds, 0u);
  EXPECT_EQ(requests[1].path, second);
  EXPECT_EQ(requests[1].offsetSeconds, 0u);
  EXPECT_EQ(window_->Grid().Kind(0), PaneKind::Remote);
  // After the last recording nothing more is asked for.
  test::WaitUntil([] { return false; }, 3000);
  EXPECT_EQ(sim_->FileRequests().size(), 2u);
  EXPECT_EQ(search.Bar()->Slot(0).playerState, 0);
}

}  // namespace
}  // namespace dvr::viewer
