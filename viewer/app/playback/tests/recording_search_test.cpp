// The recording search through the real window against the recorder simulator: the site menu's
// "远程文件", the Date dialog's circles, the time bar loading the recorder's indexes, a ticked
// camera asking for the right recorder file and offset, the next recording when a file ends, the
// search login of a site that is not connected, and the CIF switch-off of the second timer. The
// remote players are a fake that records what the time bar asks of them.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QElapsedTimer>
#include <QTimer>
#include <QDateTime>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>
#include <climits>
#include <set>

#include "tools/recorder-sim/recorder_simulator.h"
#include "tools/recorder-sim/tests/sample_recordings.h"
#include "viewer/app/control/command_table.h"
#include "viewer/app/control/menu_model.h"
#include "viewer/app/control/pane_menus.h"
#include "viewer/app/playback/date_dialog.h"
#include "viewer/app/playback/recording_search.h"
#include "viewer/app/playback/remote_playback.h"
#include "viewer/app/playback/time_bar.h"
#include "viewer/app/tests/viewer_test_support.h"
#include "viewer/app/window/main_dialog.h"
#include "viewer/app/window/main_window.h"
#include "viewer/protocol/control_header.h"

namespace dvr::viewer {
namespace {

namespace fs = std::filesystem;

// Records every call; gives each created camera a pane of the window.
class RecordingRemotePlayback final : public RemotePlaybackControl {
 public:
  struct Play {
    std::string path;
    uint32_t offset = 0;
    int camera = 0;
    uint32_t start = 0;
  };
  explicit RecordingRemotePlayback(MainWindow& w) : window_(w) {}

  bool CreateRemotePlayer(int camera) override {
    const int pane = window_.AllocatePane();
    if (pane < 0) return false;
    window_.Grid().SetKind(pane, PaneKind::Remote);
    panes[camera] = pane;
    created.push_back(camera);
    return true;
  }
  bool PlayRemoteRecording(const std::string& path, uint32_t offset, int camera, uint32_t start) override {
    plays.push_back({path, offset, camera, start});
    if (!panes.count(camera) || failPlays) return false;
    playing.insert(camera);
    return true;
  }
  void StopRemotePlayerOfCamera(int camera) override {
    stopped.push_back(camera);
    playing.erase(camera);
  }
  void CloseRemotePlayer(int camera) override {
    closed.push_back(camera);
    playing.erase(camera);
    if (panes.count(camera)) window_.Grid().SetKind(panes[camera], PaneKind::Free);
    panes.erase(camera);
  }
  std::optional<uint32_t> FirstActiveShownSecond() const override {
    if (playing.empty()) return std::nullopt;
    return shown;
  }
  bool IsPlaying(int camera) const override { return playing.count(camera) > 0; }
  bool CifMode() const override { return cif; }
  void SetCifMode(bool on) override {
    cif = on;
    cifSwitches.push_back(on);
  }
  int CopiesRunning() const override { return copies; }

  MainWindow& window_;
  std::vector<int> created, stopped, closed;
  std::vector<Play> plays;
  std::map<int, int> panes;
  std::set<int> playing;
  std::optional<uint32_t> shown;
  bool cif = false;
  std::vector<bool> cifSwitches;
  int copies = 0;
  bool failPlays = false;  // the recorder's file port cannot be reached
};

QDate TodayUtc() { return QDateTime::currentDateTimeUtc().date(); }
std::string Day(QDate d) { return DateDialogDayText(d).substr(0, 8); }

class RecordingSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::App();
    settings_.SetDisplay("GDI");
    settings_.SetAutoPlay(false);
    store_ = config_.Root() / "store";
  }
  void TearDown() override {
    window_.reset();
    if (recorder_) recorder_->Stop();
  }

  // A recording of the camera on the drive that the recorder's index gives `seconds` of length.
  void StoreRecording(char drive, QDate day, int camera, int h, int m, int s, uint32_t seconds) {
    sim::testing::StoreSampleRecording(store_, drive, Day(day), camera, h, m, s, seconds);
  }

  sim::RecorderSimulator& StartRecorder(int cameras, std::optional<sim::FaultPlan> controlFault = {}) {
    sim::SimulatorOptions o;
    o.live = config_.Root() / "live.dvr";
    sim::testing::WriteRecording(o.live, FORMAT_TAG_V2, sim::testing::SampleRecords(true, 2, 1));
    o.cameras = cameras;
    o.store = store_;
    o.pacing = sim::Pacing::Fast;
    if (controlFault) o.faults[sim::SimPort::Control] = *controlFault;
    recorder_ = std::make_unique<sim::RecorderSimulator>(std::move(o));
    EXPECT_EQ(recorder_->Start(), SocketStatus::Ok);
    EXPECT_TRUE(test::SaveDefaultSimSite(config_.Config(), recorder_->ControlPort()));
    return *recorder_;
  }

  MainWindow& MakeWindow() {
    MainWindowOptions o;
    o.videoArea = VideoAreaRect{};
    o.notify = [this](const QString&, const QString& text) { messages_.push_back(text); };
    o.reloginSettle = std::chrono::milliseconds(0);
    window_ = std::make_unique<MainWindow>(settings_, o);
    window_->SetOperatorLoggedIn(true);
    auto fake = std::make_unique<RecordingRemotePlayback>(*window_);
    remote_ = fake.get();
    window_->SetRemotePlayback(std::move(fake));
    window_->show();
    return *window_;
  }

  MainDialog& Dialog() { return *window_->findChild<MainDialog*>(); }
  RecordingSearch& Search() { return Dialog().Search(); }
  QTreeWidgetItem* Site() const { return window_->Tree()->topLevelItem(0); }
  int Told(const char* text) const { return static_cast<int>(std::count(messages_.begin(), messages_.end(), QString::fromUtf8(text))); }

  void ConnectSite(int cameras) {
    ASSERT_TRUE(window_->ConnectDefaultSite());
    ASSERT_TRUE(test::WaitUntil([&] { return Site()->childCount() == cameras; }, 5000));
  }

  // Site menu "远程文件", then OK in the Date dialog on `day`.
  DateDialog* OpenDateDialog() {
    window_->Tree()->setCurrentItem(Site());
    EXPECT_TRUE(window_->RunCommand(kCmdSiteRemoteFiles));
    return window_->findChild<DateDialog*>("dateDialog");
  }
  void ChooseDay(DateDialog* dialog, QDate day) {
    dialog->Calendar()->setSelectedDate(day);
    dialog->findChild<QPushButton*>("ok")->click();
  }

  // Both cameras' indexes are in the time bar.
  TimeBar* LoadedBar(int filled) {
    const bool loaded = test::WaitUntil(
        [&] {
          TimeBar* bar = Search().Bar();
          if (!bar) return false;
          int n = 0;
          for (int i = 0; i < kTimeBarSlots; ++i) n += bar->Slot(i).camera >= 0;
          return n == filled;
        },
        5000);
    return loaded ? Search().Bar() : nullptr;
  }

  test::TempConfig config_;
  ViewerSettings settings_;
  fs::path store_;
  std::unique_ptr<sim::RecorderSimulator> recorder_;
  std::unique_ptr<MainWindow> window_;
  RecordingRemotePlayback* remote_ = nullptr;
  std::vector<QString> messages_;
};

TEST_F(RecordingSearchTest, RemoteFilesCirclesDaysLoadsTheTimeBarAndPlaysSpanAfterSpan) {
  const QDate today = TodayUtc();
  const QDate nextMonth2 = QDate(today.year(), today.month(), 1).addMonths(1).addDays(1);
  StoreRecording('D', today, 1, 0, 40, 0, 600);
  StoreRecording('C', today, 1, 0, 20, 0, 1200);
  StoreRecording('C', today, 2, 1, 0, 0, 60);
  StoreRecording('C', nextMonth2, 1, 8, 0, 0, 60);
  StartRecorder(2);
  MakeWindow();
  ConnectSite(2);

  // Before a search "显示文件" is not checked.
  EXPECT_FALSE(FindMenuEntry(Dialog().TreeMenuFor(Site()), kCmdSiteShowFiles)->checked);
  EXPECT_TRUE(FindMenuEntry(Dialog().TreeMenuFor(Site()), kCmdSiteRemoteFiles)->enabled);

  DateDialog* dialog = OpenDateDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(recorder_->ControlMessages(MSG_DAY_MASK), 1);
  // The masks arrive: today and the 2nd of next month (shown after the month's last day) get
  // their circles when the calendar paints; the 3rd of next month does not.
  ASSERT_TRUE(test::WaitUntil([&] { return dialog->Calendar()->Circled(today); }, 5000));
  dialog->Calendar()->grab();
  const auto& painted = dialog->Calendar()->CircledInLastPaint();
  EXPECT_TRUE(painted.count(today));
  EXPECT_TRUE(painted.count(nextMonth2));
  EXPECT_FALSE(painted.count(nextMonth2.addDays(1)));
  EXPECT_FALSE(painted.count(today.addDays(today.day() == 1 ? 1 : -1)));

  ChooseDay(dialog, today);
  TimeBar* bar = LoadedBar(2);
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(FindMenuEntry(Dialog().TreeMenuFor(Site()), kCmdSiteShowFiles)->checked);
  EXPECT_EQ(bar->DayText(), Day(today) + "-00");
  // What the remote players are told: the recorder's file port and the cameras' names.
  ASSERT_TRUE(Search().Site());
  EXPECT_EQ(Search().Site()->host, "127.0.0.1");
  EXPECT_EQ(Search().Site()->filePort, recorder_->FilePort());
  EXPECT_EQ(Search().Site()->NamesByCamera(), (std::vector<std::string>{"Camera 01", "Camera 02"}));
  const TimeBarSlot& cam1 = bar->Slot(0);
  ASSERT_EQ(cam1.camera, 0);
  ASSERT_EQ(cam1.spans.size(), 2u);
  EXPECT_EQ(cam1.spans[0].Start(), 1200);  // in time order whatever the drives
  EXPECT_EQ(cam1.spans[1].drive, 'D');

  // The spans are drawn blue at their x in camera 1's row, and nothing between them.
  const QImage picture = bar->grab().toImage();
  const TimeScale scale = bar->Scale();
  const int y = bar->RowHeight() + bar->RowHeight() / 2;
  const auto first = scale.SpanBar(cam1.spans[0]);
  EXPECT_EQ(picture.pixelColor(static_cast<int>(first->left), y), QColor(0, 0, 255));
  EXPECT_NE(picture.pixelColor(static_cast<int>(scale.XOf(12 * 3600)), y), QColor(0, 0, 255));

  // Ticking camera 1 with the line at the start of the day: its first recording plays from its
  // start, on the recorder path of that span.
  bar->RowBox(0)->click();
  ASSERT_EQ(remote_->created, std::vector<int>{0});
  ASSERT_EQ(remote_->plays.size(), 1u);
  const std::string folder = "\\dvr_media\\video\\" + Day(today) + "\\camera 01\\" + Day(today);
  EXPECT_EQ(remote_->plays[0].path, "C:" + folder + "-00-20-00-01.dvr");
  EXPECT_EQ(remote_->plays[0].offset, 0u);
  EXPECT_EQ(remote_->plays[0].start, 1200u);
  EXPECT_EQ(bar->Position(), 1200);

  // Dragging the line to 00:30:00 plays the file from 600 s in.
  const int to = static_cast<int>(scale.XOf(1800)) + 1;
  const int64_t second = scale.SecondAt(to);
  ASSERT_GE(second, 1800);
  ASSERT_LT(second, 1800 + 300);
  QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(bar->CursorX(), 2));
  QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(to, 2));
  ASSERT_EQ(remote_->plays.size(), 2u);
  EXPECT_EQ(remote_->plays[1].offset, static_cast<uint32_t>(second - 1200));
  EXPECT_EQ(remote_->plays[1].path, remote_->plays[0].path);

  // While a copy of remote playback is written the line does not move.
  remote_->copies = 1;
  QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(bar->CursorX(), 2));
  QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(scale.XOf(2500), 2));
  EXPECT_EQ(Told("Please stop recording first !"), 1);
  EXPECT_EQ(remote_->plays.size(), 2u);
  remote_->copies = 0;

  // The file ends: the next recording of the camera plays from its start; after the last one
  // nothing more plays.
  const int pane = remote_->panes.at(0);
  emit Dialog().PlaybackEnded(pane, 0);
  ASSERT_TRUE(test::WaitUntil([&] { return remote_->plays.size() == 3; }, 2000));
  EXPECT_EQ(remote_->plays[2].path, "D:" + folder + "-00-40-00-01.dvr");
  EXPECT_EQ(remote_->plays[2].offset, 0u);
  EXPECT_EQ(remote_->plays[2].start, 2400u);
  emit Dialog().PlaybackEnded(pane, 0);
  QTest::qWait(100);
  EXPECT_EQ(remote_->plays.size(), 3u);
  EXPECT_EQ(bar->Slot(0).playerState, 0);

  // "显示文件" off: the players go and the time bar hides.
  window_->Tree()->setCurrentItem(Site());
  ASSERT_TRUE(window_->RunCommand(kCmdSiteShowFiles));
  EXPECT_EQ(remote_->closed, std::vector<int>{0});
  EXPECT_FALSE(bar->isVisible());
  EXPECT_FALSE(FindMenuEntry(Dialog().TreeMenuFor(Site()), kCmdSiteShowFiles)->checked);

  // The selected pane decides too: a remote pane shows the time bar, any other pane follows
  // "显示文件".
  ASSERT_TRUE(remote_->CreateRemotePlayer(5));
  const int remotePane = remote_->panes.at(5);
  window_->DisplayState().selected_pane = remotePane;
  Search().RefreshVisibility();
  EXPECT_TRUE(bar->isVisible());
  window_->DisplayState().selected_pane = remotePane + 1;
  Search().RefreshVisibility();
  EXPECT_FALSE(bar->isVisible());
}

TEST_F(RecordingSearchTest, AnswersForAReplacedTimeBarAreDropped) {
  const QDate today = TodayUtc();
  const QDate yesterday = today.addDays(-1);
  StoreRecording('C', today, 1, 2, 0, 0, 60);
  StoreRecording('C', yesterday, 1, 5, 0, 0, 60);
  StartRecorder(1);
  MakeWindow();
  ConnectSite(1);

  // OK for today, and (before its posted message runs) a search for yesterday: yesterday's bar
  // asks first, then today's replaces it; yesterday's answers come first and must not fill it.
  ChooseDay(OpenDateDialog(), today);
  Search().OnDateChosen(Day(yesterday) + "-00");
  TimeBar* bar = LoadedBar(1);
  ASSERT_NE(bar, nullptr);
  ASSERT_TRUE(test::WaitUntil([&] { return recorder_->ControlMessages(MSG_RECORDING_INDEX) == 2; }, 5000));
  QTest::qWait(200);
  EXPECT_EQ(bar->DayText(), Day(today) + "-00");
  ASSERT_EQ(bar->Slot(0).spans.size(), 1u);
  EXPECT_EQ(bar->Slot(0).spans[0].hour, 2);
  EXPECT_EQ(bar->Slot(1).camera, -1);
}

TEST_F(RecordingSearchTest, ASiteNotConnectedLogsInForTheSearch) {
  const QDate today = TodayUtc();
  StoreRecording('C', today, 2, 3, 0, 0, 60);
  StoreRecording('C', today, 2, 4, 0, 0, 60);
  StartRecorder(2);
  MakeWindow();
  ASSERT_EQ(Site()->childCount(), 0);

  ChooseDay(OpenDateDialog(), today);
  TimeBar* bar = LoadedBar(2);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(Site()->childCount(), 2);  // the recorder's cameras, collapsed
  EXPECT_FALSE(Site()->isExpanded());
  EXPECT_EQ(recorder_->LoginsAccepted(), 1);
  EXPECT_EQ(bar->Slot(1).camera, 1);
  EXPECT_EQ(bar->Slot(1).spans.size(), 2u);
  EXPECT_EQ(Told(kGetRemoteFileFailed), 0);

  // A camera whose file cannot be opened waits for its next recording instead.
  remote_->failPlays = true;
  bar->RowBox(1)->click();
  ASSERT_EQ(remote_->created, std::vector<int>{1});
  ASSERT_EQ(remote_->plays.size(), 1u);
  EXPECT_EQ(remote_->plays[0].start, 3u * 3600);
  EXPECT_TRUE(bar->RowBox(1)->isChecked());
  EXPECT_EQ(bar->Slot(1).playerState, 0);
  EXPECT_EQ(bar->Slot(1).current, 1);
  EXPECT_EQ(bar->Slot(1).nextStart, 4 * 3600);
  // Its player closed elsewhere: the box is cleared.
  Search().UncheckCamera(1);
  EXPECT_FALSE(bar->RowBox(1)->isChecked());
  EXPECT_EQ(bar->TickedCount(), 0);

  // Disconnecting the site ends the search.
  window_->Tree()->setCurrentItem(Site());
  ASSERT_TRUE(window_->RunCommand(kCmdSiteDisconnect));
  EXPECT_EQ(Search().Bar(), nullptr);
  EXPECT_FALSE(FindMenuEntry(Dialog().TreeMenuFor(Site()), kCmdSiteShowFiles)->checked);
}

TEST_F(RecordingSearchTest, ARecorderThatDroppedTheConnectionIsLoggedInAgainForTheSearch) {
  const QDate today = TodayUtc();
  StoreRecording('C', today, 1, 6, 0, 0, 60);
  StartRecorder(1);
  MakeWindow();
  ConnectSite(1);
  recorder_->DropControlConnections();
  ASSERT_TRUE(test::WaitUntil([&] { return !window_->Connections().Lookup("127.0.0.1", recorder_->ControlPort())->IsAlive(); }, 5000));

  ChooseDay(OpenDateDialog(), today);
  TimeBar* bar = LoadedBar(1);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(recorder_->LoginsAccepted(), 2);
  EXPECT_EQ(Site()->childCount(), 1);  // the tree's cameras stay as they were
  EXPECT_EQ(bar->Slot(0).spans.size(), 1u);
}

TEST_F(RecordingSearchTest, ASearchLoginWithoutAnswerFailsAfterItsTimeOutWithoutHoldingTheWindow) {
  StartRecorder(2, sim::FaultPlan{sim::Fault::Stall, 0});
  MakeWindow();
  Search().SetOptions({std::chrono::milliseconds(300), std::chrono::milliseconds(15000), std::chrono::milliseconds(5000)});
  QElapsedTimer clock;
  clock.start();
  ChooseDay(OpenDateDialog(), TodayUtc());
  // The window keeps running its events while the login is out.
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  ticker.start(20);
  ASSERT_TRUE(test::WaitUntil([&] { return Told(kGetRemoteFileFailed) == 1; }, 5000));
  EXPECT_GE(clock.elapsed(), 300);  // said by the timer, not at once
  EXPECT_GE(ticks, 1);
  EXPECT_EQ(Search().Bar(), nullptr);
  EXPECT_EQ(Site()->childCount(), 0);
}

TEST_F(RecordingSearchTest, TheSecondTimerSwitchesCifOffAndReplaysAtTheLine) {
  const QDate today = TodayUtc();
  StoreRecording('C', today, 1, 0, 20, 0, 1200);
  StartRecorder(2);
  recorder_->SetFault(sim::SimPort::Stream, {sim::Fault::Stall, -1});  // the head never comes
  MakeWindow();
  ConnectSite(2);
  ChooseDay(OpenDateDialog(), today);
  TimeBar* bar = LoadedBar(2);
  ASSERT_NE(bar, nullptr);
  bar->RowBox(0)->click();
  ASSERT_EQ(remote_->plays.size(), 1u);
  remote_->cif = true;

  // A live camera of the same recorder whose stream does not come.
  ASSERT_TRUE(window_->StartLiveCamera(Site()->child(1), false));
  Search().SetOptions({std::chrono::milliseconds(8000), std::chrono::milliseconds(100), std::chrono::milliseconds(100)});
  ASSERT_TRUE(test::WaitUntil([&] { return !remote_->cifSwitches.empty(); }, 3000));
  EXPECT_EQ(remote_->cifSwitches, std::vector<bool>{false});
  ASSERT_GE(remote_->plays.size(), 2u);
  EXPECT_EQ(remote_->plays[1].offset, static_cast<uint32_t>(bar->Position() - 1200));
  // CIF is off now: later checks change nothing.
  QTest::qWait(300);
  EXPECT_EQ(remote_->cifSwitches.size(), 1u);
}

TEST_F(RecordingSearchTest, TimeBarBoundsHostileIndexesScrollsAndZooms) {
  MakeWindow();
  RecordingRemotePlayback fake(*window_);
  TimeBar bar(window_.get(), 6, "10-05-07-00", [&] { return &fake; }, {}, QRect(0, 0, 676, 100));
  RecordingIndexReply reply;
  for (int camera : {0, 37, 200, 6, 5, 4, 3, 2, 1, 6}) {
    RecordingIndexBlock block;
    block.camera = static_cast<uint16_t>(camera);
    block.entries = {{25, 0, 0, 0, 60, 'C'}, {23, 10, 0, 1, 60, 'C'}, {1, 0, 0, 0, 4000, 'Z'}};
    reply.blocks.push_back(block);
  }
  bar.LoadIndex(reply);
  // Cameras 1..36 only, one slot each, and entries with an impossible hour are left out.
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(bar.Slot(i).camera, 5 - i);
    ASSERT_EQ(bar.Slot(i).spans.size(), 2u);
    EXPECT_EQ(bar.Slot(i).spans[0].length, 0u);
  }
  EXPECT_EQ(bar.Slot(6).camera, -1);

  // Six cameras: scrolling down stops with cameras 3 to 6 in the rows (slots 2..5).
  ASSERT_TRUE(bar.ScrollBar()->isVisible());
  for (int i = 0; i < 5; ++i) bar.ScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(bar.FirstRow(), 2);
  bar.ScrollBar()->triggerAction(QAbstractSlider::SliderPageStepSub);
  EXPECT_EQ(bar.FirstRow(), 0);

  // Zoom at 23:xx starts at 22; the line follows the new scale.
  bar.PlayAllAt(23 * 3600 + 600);
  QTest::mouseClick(&bar, Qt::RightButton, {}, QPoint(300, 50));
  EXPECT_TRUE(bar.Zoomed());
  EXPECT_EQ(bar.ZoomStart(), 22);
  EXPECT_EQ(bar.CursorX(), bar.Scale().XOf(23 * 3600 + 600));
  // A drag far past the end lands on the day's last second.
  QTest::mousePress(&bar, Qt::LeftButton, {}, QPoint(bar.CursorX(), 2));
  QTest::mouseRelease(&bar, Qt::LeftButton, {}, QPoint(100000, 2));
  EXPECT_EQ(bar.Position(), kSecondsPerDay - 1);
}

TEST_F(RecordingSearchTest, TheAllBoxTicksEveryCameraAndAlarmSpansAreRed) {
  MakeWindow();
  RecordingRemotePlayback fake(*window_);
  TimeBar bar(window_.get(), 2, "10-05-07-00", [&] { return &fake; }, {}, QRect(0, 0, 660, 100));
  RecordingIndexReply reply;
  reply.blocks.push_back({1, {{2, 0, 0, 0, 3600, 'C'}}});
  reply.blocks.push_back({2, {{2, 0, 0, 1, 3600, 'C'}}});
  bar.LoadIndex(reply);

  // Nothing at the start of the day: both cameras go to their next recording together.
  bar.AllBox()->click();
  ASSERT_EQ(fake.plays.size(), 2u);
  EXPECT_EQ(fake.plays[0].camera, 0);
  EXPECT_EQ(fake.plays[1].camera, 1);
  EXPECT_EQ(fake.plays[1].start, 7200u);
  EXPECT_EQ(fake.plays[1].offset, 0u);
  EXPECT_TRUE(bar.RowBox(0)->isChecked());
  EXPECT_TRUE(bar.RowBox(1)->isChecked());

  // Recordings of kind 1 are drawn red, the others blue.
  const QImage picture = bar.grab().toImage();
  const int x = static_cast<int>(bar.Scale().SpanBar(bar.Slot(0).spans[0])->left) + 5;  // right of the line
  EXPECT_EQ(picture.pixelColor(x, bar.RowHeight() * 3 / 2), QColor(0, 0, 255));
  EXPECT_EQ(picture.pixelColor(x, bar.RowHeight() * 5 / 2), QColor(255, 0, 0));

  bar.AllBox()->click();
  EXPECT_EQ(fake.closed, (std::vector<int>{0, 1}));
  EXPECT_EQ(bar.TickedCount(), 0);
}

// The Date dialog's circles go round the day numbers: no red on a number's ink, red above and
// below it.
TEST(DateDialogLook, CirclesGoRoundTheDayNumbers) {
  test::App();
  const QDate reference(2024, 5, 15);
  DateDialog dialog(nullptr, reference);
  // Tuesday the 7th and Wednesday the 22nd have recordings (weekdays: their numbers are black).
  dialog.SetDayMasks({0u, (1u << 6) | (1u << 21), 0u});
  dialog.show();
  auto* grid = dialog.Calendar()->findChild<QTableView*>();
  ASSERT_NE(grid, nullptr);
  const QImage picture = grid->viewport()->grab().toImage();
  const auto& circled = dialog.Calendar()->CircledInLastPaint();
  for (QDate day : {QDate(2024, 5, 7), QDate(2024, 5, 22)}) {
    ASSERT_TRUE(circled.count(day)) << day.day();
    const QRect cell = circled.at(day);
    QRect ink;
    for (int y = cell.top(); y <= cell.bottom(); ++y)
      for (int x = cell.left(); x <= cell.right(); ++x) {
        const QColor c = picture.pixelColor(x, y);
        if (qGray(c.rgb()) < 110 && c.red() - c.green() < 60) ink |= QRect(x, y, 1, 1);
      }
    ASSERT_FALSE(ink.isEmpty()) << day.day();
    int onInk = 0, above = 0, below = 0;
    for (int y = cell.top(); y <= cell.bottom(); ++y)
      for (int x = cell.left(); x <= cell.right(); ++x) {
        const QColor c = picture.pixelColor(x, y);
        if (c.red() < 180 || c.green() > 90 || c.blue() > 90) continue;
        onInk += ink.contains(x, y);
        above += y < ink.top();
        below += y > ink.bottom();
      }
    EXPECT_EQ(onInk, 0) << day.day();
    EXPECT_GT(above, 0) << day.day();
    EXPECT_GT(below, 0) << day.day();
  }
}

// The camera labels stand between their check boxes and the scale at every screen size, for the
// first cameras and the last ones (the widest labels).
TEST(TimeBarLook, CameraLabelsStandClearOfTheirCheckBoxes) {
  test::App();
  const struct {
    int w, h;
  } screens[] = {{1024, 768}, {1280, 1024}, {1600, 1200}};
  RecordingIndexReply reply;
  for (uint16_t camera = 1; camera <= 36; ++camera) reply.blocks.push_back({camera, {{2, 0, 0, 0, 600, 'C'}}});
  for (const auto& screen : screens) {
    QWidget window;
    window.resize(screen.w, screen.h);
    TimeBar bar(&window, 36, "24-05-15-00", [] { return nullptr; }, {}, TimeBarGeometry(screen.w, screen.h));
    bar.LoadIndex(reply);
    for (int scrolled = 0; scrolled < 2; ++scrolled) {
      if (scrolled)
        for (int i = 0; i < 40; ++i) bar.OnScroll(ScrollAction::LineDown);
      // The bar's own painting, without the boxes over it.
      QImage own(bar.size(), QImage::Format_RGB32);
      own.fill(Qt::white);
      bar.render(&own, QPoint(), QRegion(), QWidget::DrawWindowBackground);
      for (int r = 0; r < kTimeBarRows; ++r) {
        const QRect box = bar.RowBox(r)->geometry();
        int left = INT_MAX, right = -1;
        for (int y = box.top(); y <= box.bottom(); ++y)
          for (int x = 0; x < kTimeBarLabelWidth; ++x)
            if (qGray(own.pixel(x, y)) < 100) {
              left = std::min(left, x);
              right = std::max(right, x);
            }
        const std::string where = std::to_string(screen.w) + " row " + std::to_string(r + bar.FirstRow());
        ASSERT_GE(right, 0) << where << ": no label";
        EXPECT_GT(left, box.right()) << where << ": the check box covers the label";
        EXPECT_LT(right, kTimeBarLabelWidth - 1) << where;
      }
    }
    EXPECT_EQ(bar.FirstRow(), 32);
  }
}

}  // namespace
}  // namespace dvr::viewer
