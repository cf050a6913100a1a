// Local playback, snapshots and printing through the real main window on Qt's offscreen platform:
// the open button puts a recording into a pane and the end of the file frees it; the transport
// strip and the pane menu play, pause, fast play, step, seek and stop; a failed open is told;
// snapshots are byte-exact bitmap files with padded rows; printing goes to a PDF that pdftoppm
// renders; a live pane's snapshot is taken on the live pump and written by the still writer.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <mutex>
#include <QPrinter>
#include <QSlider>
#include <QTimer>
#include <cmath>
#include <fstream>
#include <thread>

#include "decoding/decoder_registry.h"
#include "platform/paths.h"
#include "tools/fixtures/recording_fixtures.h"
#include "tools/recorder-sim/recorder_simulator.h"
#include "viewer/app/control/ptz_panel.h"
#include "viewer/app/playback/local_playback.h"
#include "display/still_writer.h"
#include "viewer/app/playback/still_commands.h"
#include "viewer/app/playback/transport_strip.h"
#include "viewer/app/settings/viewer_strings.h"
#include "viewer/app/tests/held_decoder_open.h"
#include "viewer/app/tests/viewer_test_support.h"
#include "viewer/app/window/main_dialog.h"
#include "viewer/app/window/main_window.h"
#include "viewer/live/tests/live_test_support.h"

namespace dvr::viewer {
namespace {

std::vector<uint8_t> ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A tag-0 recording of `records` video records 40 ms apart whose payloads are `marker` bytes (the
// marker decoder paints the picture with it), every record with the same date and time.
void WriteMarkerFile(const std::filesystem::path& path, int width, int height, int records, uint8_t marker) {
  DvrFileHeader head;
  head.tag = 0;
  head.width = uint32_t(width);
  head.height = uint32_t(height);
  head.duration = uint32_t((records - 1) * 40);
  std::vector<uint8_t> bytes(FirstRecordOffset(0), 0);
  head.Encode(bytes.data());
  for (int i = 0; i < records; ++i) {
    DvrRecordHeader h;
    h.v2 = false;
    h.length = 64;
    h.time = uint32_t(i * 40);
    h.dateTime = PackedDateTime{24, 5, 17, 10, 30, 0}.Encode();
    std::vector<uint8_t> r(h.headerSize() + h.length, marker);
    h.Encode(r.data());
    bytes.insert(bytes.end(), r.begin(), r.end());
  }
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void Put16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
uint8_t Clamp(double v) { return v < 0 ? 0 : v > 255 ? 255 : uint8_t(int(v)); }

// The bitmap file of a YUY2 picture, written out here field by field: 24 bits, bottom-up rows
// padded to four bytes.
std::vector<uint8_t> ExpectedBmp(const std::vector<uint8_t>& yuy2, int w, int h) {
  const int stride = (w * 3 + 3) / 4 * 4;
  std::vector<uint8_t> b;
  b.push_back('B');
  b.push_back('M');
  Put32(b, uint32_t(54 + stride * h));
  Put32(b, 0);
  Put32(b, 54);
  Put32(b, 40);
  Put32(b, uint32_t(w));
  Put32(b, uint32_t(h));
  Put16(b, 1);
  Put16(b, 24);
  Put32(b, 0);
  Put32(b, uint32_t(stride * h));
  for (int i = 0; i < 4; ++i) Put32(b, 0);
  for (int row = h - 1; row >= 0; --row) {
    for (int x = 0; x < w; x += 2) {
      const uint8_t* p = yuy2.data() + (size_t(row) * w + x) * 2;
      const double u = p[1] - 128.0, v = p[3] - 128.0;
      for (int k : {0, 2}) {
        const double y = p[k];
        b.push_back(Clamp(std::trunc(y + 1.772 * u)));
        b.push_back(Clamp(std::trunc(y - 0.34414 * u - 0.71414 * v)));
        b.push_back(Clamp(std::trunc(y + 1.402 * v)));
      }
    }
    for (int pad = w * 3; pad < stride; ++pad) b.push_back(0);
  }
  return b;
}

class LocalPlaybackTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitVideoDecoding(); }
  void SetUp() override {
    test::App();
    settings_.SetDisplay("GDI");
  }
  void TearDown() override {
    window_.reset();
    if (recorder_) recorder_->Stop();
  }

  void MakeWindow(LiveDecoderFactory decoders = {}) {
    MainWindowOptions o;
    o.notify = [this](const QString& title, const QString& message) { messages_.push_back({title, message}); };
    o.reloginSettle = std::chrono::milliseconds(0);
    o.decoders = std::move(decoders);
    window_ = std::make_unique<MainWindow>(settings_, o);
    window_->show();
    window_->SetOperatorLoggedIn(true);
    FileDialogs d;
    d.open = [this](QWidget*, const QString& title, const QString&) {
      openTitles_.push_back(title);
      return openAnswer_;
    };
    d.save = [this](QWidget*, const QString& folder, const QString&) {
      saveFolders_.push_back(folder);
      return saveAnswer_;
    };
    d.print = [this](QWidget*, QPrinter& printer) {
      if (pdf_.empty()) return false;
      printer.setOutputFormat(QPrinter::PdfFormat);
      printer.setOutputFileName(QString::fromStdString(pdf_.string()));
      return true;
    };
    window_->SetFileDialogs(d);
    window_->findChild<MainDialog*>()->SetMenuPresenter([](const MenuModel&, QPoint) {});
  }
  MainDialog& Dialog() { return *window_->findChild<MainDialog*>(); }
  // Snapshot files and printouts are written off the window's thread: waits until they are.
  bool WritesDone() { return test::WaitUntil([&] { return window_->StillWrites().Pending() == 0; }, 10000); }
  LocalPlayback& Local() { return window_->LocalPlayers(); }
  TransportStrip& Strip() { return Local().Strip(); }
  std::filesystem::path Fixture(const std::string& kind, int frames = 0) {
    const auto path = config_.Root() / (kind + ".dvr");
    EXPECT_EQ(fixtures::MakeFixture(*fixtures::FindFixtureKind(kind), path, frames), "");
    return path;
  }
  // Opens `path` with the open button into the selected (or the next free) pane; the player opens
  // the file on its play thread.
  void Open(const std::filesystem::path& path) {
    openAnswer_ = QString::fromStdString(path.string());
    ASSERT_TRUE(window_->RunCommand(kCmdOpenFile));
  }
  // Open, and wait until the pane's player has opened the file.
  void OpenAndWait(const std::filesystem::path& path) {
    Open(path);
    const int pane = window_->DisplayState().selected_pane.load();
    ASSERT_NE(Local().PlayerAt(pane), nullptr);
    ASSERT_TRUE(test::WaitUntil([&] { return Local().PlayerAt(pane) && Local().PlayerAt(pane)->DecoderKind(); }, 10000));
  }
  bool Visible(const char* name) {
    auto* w = window_->findChild<QWidget*>(name);
    return w && w->isVisible();
  }

  test::TempConfig config_;
  ViewerSettings settings_;
  std::unique_ptr<sim::RecorderSimulator> recorder_;
  std::unique_ptr<MainWindow> window_;
  std::vector<std::pair<QString, QString>> messages_;
  QString openAnswer_;
  QString saveAnswer_;
  std::filesystem::path pdf_;
  std::vector<QString> openTitles_;
  std::vector<QString> saveFolders_;
};

TEST_F(LocalPlaybackTest, OpenButtonPlaysAFileInAPaneAndItsEndFreesThePane) {
  MakeWindow();
  const auto file = Fixture("v2-h264");
  // At start the strip is idle: free-pane images, no trackbar, no snapshot or print button.
  EXPECT_EQ(Strip().Image(kCmdPlayPause), kBmpPlayFree);
  EXPECT_FALSE(Visible("positionTrackbar") || Visible("snapshot") || Visible("print"));
  OpenAndWait(file);
  ASSERT_EQ(openTitles_.size(), 1u);
  EXPECT_EQ(openTitles_[0], QString::fromUtf8("打开一个DVR文件"));
  EXPECT_EQ(window_->Grid().Kind(0), PaneKind::Local);
  ASSERT_NE(Local().PlayerAt(0), nullptr);
  EXPECT_EQ(Local().PlayerAt(0)->DecoderKind(), VideoCodec::kH264);
  EXPECT_TRUE(Visible("playPause") && Visible("positionTrackbar") && Visible("playTime") && Visible("snapshot"));
  EXPECT_EQ(Strip().Image(kCmdPlayPause), kBmpPause);
  EXPECT_TRUE(Local().PlayTimer()->isActive());
  // Pictures reach the pane.
  ASSERT_TRUE(test::WaitUntil(
      [&] {
        window_->Video()->TakeFreshPictures();
        return window_->Video()->Display().frames[0].width == 352;
      },
      10000));
  // A second file goes to the next free pane, as the selected one is taken.
  Open(file);
  EXPECT_EQ(window_->Grid().Kind(1), PaneKind::Local);
  EXPECT_EQ(window_->DisplayState().selected_pane.load(), 1);
  // At their ends both panes are freed and the strip goes.
  ASSERT_TRUE(test::WaitUntil([&] { return window_->Grid().PanesInUse() == 0; }, 20000));
  EXPECT_EQ(Local().PlayerAt(0), nullptr);
  EXPECT_EQ(Local().PlayerAt(1), nullptr);
  EXPECT_FALSE(Visible("playPause"));
  EXPECT_FALSE(Local().PlayTimer()->isActive());
  EXPECT_TRUE(messages_.empty());
}

TEST_F(LocalPlaybackTest, TransportStripAndPaneMenuDriveThePlayer) {
  MakeWindow();
  OpenAndWait(Fixture("v1-mpeg4", 500));  // 20 s
  LocalFilePlayer* p = Local().PlayerAt(0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->State(), LocalPlayState::kPlaying);

  ASSERT_TRUE(window_->RunCommand(kCmdPlayPause));
  EXPECT_EQ(p->State(), LocalPlayState::kPaused);
  EXPECT_EQ(Strip().Image(kCmdPlayPause), kBmpPlay);
  MenuModel menu = Dialog().PaneMenuFor(0);
  EXPECT_TRUE(FindMenuEntry(menu, kCmdPanePlay)->enabled);
  EXPECT_FALSE(FindMenuEntry(menu, kCmdPaneZoom)->enabled);
  EXPECT_TRUE(FindMenuEntry(menu, kCmdPaneFast3)->enabled);
  EXPECT_FALSE(FindMenuEntry(menu, kCmdPaneRecord)->enabled);

  // The fast button takes the combo's factor; the menu's "3X" sets the combo.
  Strip().SpeedCombo()->setCurrentIndex(2);
  ASSERT_TRUE(window_->RunCommand(kCmdFast));
  EXPECT_EQ(p->State(), LocalPlayState::kFast);
  EXPECT_EQ(p->Speed(), 4);
  EXPECT_EQ(Strip().Image(kCmdFast), kBmpFastActive);
  ASSERT_TRUE(window_->RunCommand(kCmdPaneFast3));
  EXPECT_EQ(p->Speed(), 3);
  EXPECT_EQ(Strip().SpeedFactor(), 3);
  menu = Dialog().PaneMenuFor(0);
  EXPECT_TRUE(FindMenuEntry(menu, kCmdPanePlay)->enabled);
  EXPECT_TRUE(FindMenuEntry(menu, kCmdPaneZoom)->enabled);
  EXPECT_TRUE(FindMenuEntry(menu, kCmdPaneFast3)->checked);
  EXPECT_FALSE(FindMenuEntry(menu, kCmdPaneFast2)->checked);

  // Step: one record, then paused.
  const uint64_t before = p->RecordsRead();
  ASSERT_TRUE(window_->RunCommand(kCmdStep));
  ASSERT_TRUE(test::WaitUntil([&] { return p->State() == LocalPlayState::kPaused; }, 3000));
  const uint64_t stepped = p->RecordsRead();
  EXPECT_GT(stepped, before);
  test::WaitUntil([] { return false; }, 100);
  EXPECT_EQ(p->RecordsRead(), stepped);

  // The trackbar seeks (a paused player stays paused) and timer 1 shows where it is.
  Strip().Trackbar()->setValue(1000);
  ASSERT_TRUE(test::WaitUntil([&] { return p->PlayTime() > 10000; }, 3000));
  EXPECT_EQ(p->State(), LocalPlayState::kPaused);
  Local().ShowPlayTime();  // timer 1
  EXPECT_GT(Strip().Trackbar()->value(), 500);
  EXPECT_EQ(Strip().TimeText()->text(), QString::fromStdString(FormatPlayTime(p->PlayTime())));

  // "播放" from the pane menu plays again; the stop button frees the pane.
  Dialog().PaneMenuFor(0);
  ASSERT_TRUE(window_->RunCommand(kCmdPanePlay));
  EXPECT_EQ(p->State(), LocalPlayState::kPlaying);
  ASSERT_TRUE(window_->RunCommand(kCmdStop));
  EXPECT_EQ(Local().PlayerAt(0), nullptr);
  EXPECT_EQ(window_->Grid().Kind(0), PaneKind::Free);
  EXPECT_FALSE(Visible("positionTrackbar"));

  // "停止" from the pane menu stops a local pane too.
  Open(Fixture("v1-mpeg4", 500));
  ASSERT_NE(Local().PlayerAt(0), nullptr);
  Dialog().PaneMenuFor(0);
  ASSERT_TRUE(window_->RunCommand(kCmdPaneStop));
  EXPECT_EQ(Local().PlayerAt(0), nullptr);
  EXPECT_EQ(window_->Grid().PanesInUse(), 0);
}

// The stop button may meet the end of the file: the end arrives for a pane already freed, or
// after a new file took the pane. Neither stops the new player nor deletes anything twice.
TEST_F(LocalPlaybackTest, StopMeetingTheEndOfTheFileLeavesTheNextPlayerAlone) {
  MakeWindow();
  const auto shortFile = Fixture("v1-mpeg4", 3);
  const auto longFile = config_.Root() / "long.dvr";
  ASSERT_EQ(fixtures::MakeFixture(*fixtures::FindFixtureKind("v1-mpeg4"), longFile, 300), "");
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    Open(shortFile);
    ASSERT_NE(Local().PlayerAt(0), nullptr);
    // The play thread may reach the end meanwhile; its notice waits in the event queue.
    std::this_thread::sleep_for(std::chrono::milliseconds(20 * i));
    ASSERT_TRUE(window_->RunCommand(kCmdStop));
    EXPECT_EQ(Local().PlayerAt(0), nullptr);
    Open(longFile);
    LocalFilePlayer* next = Local().PlayerAt(0);
    ASSERT_NE(next, nullptr);
    test::WaitUntil([] { return false; }, 60);  // the stale notice, if any, is handled
    EXPECT_EQ(Local().PlayerAt(0), next);
    EXPECT_EQ(next->State(), LocalPlayState::kPlaying);
    ASSERT_TRUE(window_->RunCommand(kCmdStop));
    EXPECT_EQ(window_->Grid().PanesInUse(), 0);
  }
  EXPECT_TRUE(messages_.empty());
}

// A player stopped while its play thread is held in a decoder open (an XviD open costs up to a
// quarter of a second): the stop returns without waiting for it, the next file takes the pane at
// once, and the old player, when it ends at last, leaves that pane alone.
TEST_F(LocalPlaybackTest, AStopReturnsDuringADecoderOpenAndTheOldPlayerLeavesThePanesNextFile) {
  test::HeldDecoderOpen held;
  MakeWindow(held.Factory());
  const auto file = Fixture("v1-mpeg4", 300);
  Open(file);
  ASSERT_TRUE(held.WaitEntered(10000));
  ASSERT_TRUE(window_->RunCommand(kCmdStop));
  EXPECT_FALSE(held.Returned());  // the window did not wait for the play thread
  EXPECT_EQ(Local().PlayerAt(0), nullptr);

  ASSERT_NO_FATAL_FAILURE(OpenAndWait(file));
  ASSERT_NE(Local().PlayerAt(0), nullptr);
  ASSERT_TRUE(test::WaitUntil([&] { return window_->Video()->Display().HasPicture(0); }, 10000));
  // Paused: a change in the pane now can only come from the old player.
  ASSERT_TRUE(Local().TogglePlayPause(0));
  ASSERT_TRUE(test::WaitForStillPane(*window_->Video(), 0, 300, 10000));
  held.Release();
  // The old player's thread ends after its last call to the pane.
  ASSERT_TRUE(test::WaitUntil([] { return test::ThreadsNamed("local-play") == 1; }, 10000));
  test::WaitUntil([] { return false; }, 300);  // what the old player asked of the window arrives
  EXPECT_TRUE(window_->Video()->Display().HasPicture(0));
  EXPECT_EQ(window_->Grid().Kind(0), PaneKind::Local);
}

TEST_F(LocalPlaybackTest, FailedOpensAreToldAndLeaveThePaneFree) {
  MakeWindow();
  // Cancelled: nothing.
  openAnswer_.clear();
  ASSERT_TRUE(window_->RunCommand(kCmdOpenFile));
  EXPECT_TRUE(messages_.empty());
  // A file that is not a recording, and one that is gone.
  const auto notDvr = config_.Root() / "notes.dvr";
  std::ofstream(notDvr) << "not a recording";
  const auto gone = config_.Root() / "gone.dvr";
  for (const auto& path : {notDvr, gone}) {
    messages_.clear();
    Open(path);
    // Told when the play thread has found it so: the pane is freed then.
    ASSERT_TRUE(test::WaitUntil([&] { return !messages_.empty(); }, 10000));
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].first, QString::fromStdString(path.string()));
    EXPECT_TRUE(messages_[0].second.startsWith("err")) << messages_[0].second.toStdString();
    EXPECT_EQ(window_->Grid().Kind(0), PaneKind::Free);
    EXPECT_EQ(Local().PlayerAt(0), nullptr);
  }
  EXPECT_FALSE(std::filesystem::exists(gone));
  // No free pane.
  messages_.clear();
  for (int k = 0; k < kMaxPanes; ++k) window_->Grid().SetKind(k, PaneKind::Live);
  ASSERT_TRUE(window_->RunCommand(kCmdOpenFile));
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].second, QString::fromUtf8(text::kNoFreePane));
  for (int k = 0; k < kMaxPanes; ++k) window_->Grid().SetKind(k, PaneKind::Free);
}

// A failed open still queued when its pane has a new player: the new player stays, nothing is told.
TEST_F(LocalPlaybackTest, AFailedOpenOfAReplacedPlayerLeavesThePaneAlone) {
  MakeWindow();
  const auto gone = config_.Root() / "gone.dvr";
  Open(gone);
  LocalFilePlayer* failed = Local().PlayerAt(0);
  ASSERT_NE(failed, nullptr);
  // The play thread has reported the failure once it has ended; the report waits in the queue.
  for (int i = 0; i < 3000 && failed->ThreadRunning(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_FALSE(failed->ThreadRunning());
  ASSERT_TRUE(window_->RunCommand(kCmdStop));
  OpenAndWait(Fixture("v1-mpeg4", 500));
  LocalFilePlayer* next = Local().PlayerAt(0);
  test::WaitUntil([] { return false; }, 100);  // the stale report is handled
  EXPECT_EQ(Local().PlayerAt(0), next);
  EXPECT_EQ(next->State(), LocalPlayState::kPlaying);
  EXPECT_TRUE(messages_.empty());
}

TEST_F(LocalPlaybackTest, SnapshotIsAByteExactBitmapWithPaddedRows) {
  MakeWindow(testing_live::MarkerDecoders());
  const auto file = config_.Root() / "marker.dvr";
  WriteMarkerFile(file, 350, 20, 200, 100);  // rows of 1,050 bytes are padded to 1,052
  settings_.Ini().SetString("PATH", "root", "D:\\shots");
  Open(file);
  LocalFilePlayer* p = Local().PlayerAt(0);
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(test::WaitUntil([&] { return p->PicturesShown() >= 2; }, 5000));
  StillPicture still;
  ASSERT_TRUE(window_->StillSourceOf(0)->CopyCurrentPicture(still));
  ASSERT_EQ(still.width, 350);

  // Taken while playing: the player pauses for it and plays on.
  saveAnswer_ = QString::fromStdString((config_.Root() / "shot").string());
  ASSERT_TRUE(window_->RunCommand(kCmdSnapshot));
  EXPECT_EQ(p->State(), LocalPlayState::kPlaying);
  ASSERT_TRUE(WritesDone());
  ASSERT_EQ(saveFolders_.size(), 1u);
  EXPECT_EQ(saveFolders_[0].toStdString(), (platform::DriveRoot('D') / "shots" / "bmp").string());
  const auto saved = ReadFile(config_.Root() / "shot.bmp");
  EXPECT_EQ(saved, ExpectedBmp(still.yuy2, 350, 20));
  EXPECT_EQ(saved.size(), 54u + 1052u * 20u);

  // From the pane menu, a name that ends in ".bmp" keeps it; cancelling writes nothing.
  saveAnswer_ = QString::fromStdString((config_.Root() / "menu.BMP").string());
  Dialog().PaneMenuFor(0);
  ASSERT_TRUE(window_->RunCommand(kCmdPaneSnapshot));
  ASSERT_TRUE(WritesDone());
  EXPECT_EQ(ReadFile(config_.Root() / "menu.BMP"), ExpectedBmp(still.yuy2, 350, 20));
  EXPECT_FALSE(std::filesystem::exists(config_.Root() / "menu.BMP.bmp"));
  saveAnswer_.clear();
  ASSERT_TRUE(window_->RunCommand(kCmdSnapshot));
  EXPECT_EQ(saveFolders_.size(), 3u);
  EXPECT_TRUE(messages_.empty());
}

TEST_F(LocalPlaybackTest, PrintsTheSelectedPanesPictureToAPdfPage) {
  if (std::system("command -v pdftoppm > /dev/null 2>&1") != 0) GTEST_SKIP() << "pdftoppm is not installed";
  MakeWindow(testing_live::MarkerDecoders());
  const auto file = config_.Root() / "marker.dvr";
  WriteMarkerFile(file, 352, 288, 200, 60);  // a dark green picture
  Open(file);
  LocalFilePlayer* p = Local().PlayerAt(0);
  ASSERT_TRUE(test::WaitUntil([&] { return p->PicturesShown() >= 1; }, 5000));
  ASSERT_TRUE(window_->RunCommand(kCmdPlayPause));  // paused: printing leaves it paused

  // Cancelled: nothing printed.
  ASSERT_TRUE(window_->RunCommand(kCmdPrint));
  pdf_ = config_.Root() / "page.pdf";
  EXPECT_FALSE(std::filesystem::exists(pdf_));
  ASSERT_TRUE(window_->RunCommand(kCmdPrint));
  EXPECT_EQ(p->State(), LocalPlayState::kPaused);
  ASSERT_TRUE(WritesDone());
  ASSERT_TRUE(std::filesystem::exists(pdf_));
  const std::string prefix = (config_.Root() / "page").string();
  ASSERT_EQ(std::system(("pdftoppm -r 20 -png '" + pdf_.string() + "' '" + prefix + "'").c_str()), 0);
  std::vector<std::filesystem::path> pages;
  for (const auto& e : std::filesystem::directory_iterator(config_.Root()))
    if (e.path().extension() == ".png") pages.push_back(e.path());
  ASSERT_EQ(pages.size(), 1u);
  QImage page(QString::fromStdString(pages[0].string()));
  ASSERT_FALSE(page.isNull());
  // Y = U = V = 60 is (B, G, R) = (0, 109, 0): a green area on the white page.
  int green = 0;
  for (int y = 0; y < page.height(); ++y)
    for (int x = 0; x < page.width(); ++x) {
      const QRgb c = page.pixel(x, y);
      if (qGreen(c) > 80 && qRed(c) < 40 && qBlue(c) < 40) ++green;
    }
  EXPECT_GT(green, page.width() * page.height() / 4);
  // A free pane prints nothing.
  window_->DisplayState().selected_pane = 3;
  std::filesystem::remove(pdf_);
  ASSERT_TRUE(window_->RunCommand(kCmdPrint));
  EXPECT_FALSE(std::filesystem::exists(pdf_));
}

TEST_F(LocalPlaybackTest, LiveSnapshotIsWrittenByTheChannelUnderTheLocalTime) {
  const auto live = config_.Root() / "live.dvr";
  ASSERT_EQ(fixtures::MakeFixture(*fixtures::FindFixtureKind("v2-h264"), live, 400), "");
  sim::SimulatorOptions so;
  so.live = live;
  so.cameras = 1;
  recorder_ = std::make_unique<sim::RecorderSimulator>(so);
  ASSERT_EQ(recorder_->Start(), SocketStatus::Ok);
  ASSERT_TRUE(test::SaveDefaultSimSite(config_.Config(), recorder_->ControlPort()));
  MakeWindow();
  ASSERT_TRUE(window_->ConnectDefaultSite());
  ASSERT_TRUE(test::WaitUntil([&] { return window_->Grid().PanesInUse() == 1; }, 10000));
  EXPECT_TRUE(FindMenuEntry(Dialog().PaneMenuFor(0), kCmdPaneSnapshot)->enabled);
  // The stills' thread is held: the live pump copies the picture and hands it over, it never
  // writes the file itself (a slow disk would freeze every pane of the pump).
  std::mutex gate;
  std::unique_lock held(gate);
  window_->StillWrites().Post([&gate] {
    std::lock_guard wait(gate);
    return std::string();
  });
  ASSERT_TRUE(window_->RunCommand(kCmdPaneSnapshot));
  const auto folder = LiveSnapshotFolder();
  EXPECT_EQ(folder, platform::InstallDir() / "KSV_image");
  ASSERT_TRUE(test::WaitUntil([&] { return window_->StillWrites().Pending() == 2; }, 10000));
  EXPECT_FALSE(std::filesystem::exists(folder) && !std::filesystem::is_empty(folder));
  held.unlock();
  std::filesystem::path shot;
  ASSERT_TRUE(test::WaitUntil(
      [&] {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(folder, ec))
          if (e.path().extension() == ".bmp") shot = e.path();
        return !shot.empty();
      },
      10000));
  // YYYY-MM-DD-hh-mm-ss-mmm.bmp
  EXPECT_EQ(shot.filename().string().size(), 27u) << shot;
  // The user is told where it went.
  EXPECT_TRUE(test::WaitUntil([&] { return window_->StatusLine()->text().contains(QString::fromStdString(shot.string())); }, 5000))
      << window_->StatusLine()->text().toStdString();
  EXPECT_EQ(shot.extension(), ".bmp");
  QImage image(QString::fromStdString(shot.string()));
  EXPECT_EQ(image.size(), QSize(352, 288));
}

TEST(SnapshotFilePathTest, NamedAfterTheLocalTimeWithMilliseconds) {
  EXPECT_EQ(SnapshotFilePath("/x", LocalDateTime{2009, 3, 7, 14, 5, 9}, 42), std::filesystem::path("/x/2009-03-07-14-05-09-042.bmp"));
}

}  // namespace
}  // namespace dvr::viewer
