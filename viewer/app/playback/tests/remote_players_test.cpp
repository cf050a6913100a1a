// The remote file players in the real window, against the recorder simulator: a recording played
// in a pane with its caption, one end of playback per stream end through the main dialog's
// signal, and the pane menu's play, pause, stop and "录像" with the CIF button.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QPrinter>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <filesystem>
#include <thread>

#include "decoding/decoder_registry.h"
#include "platform/file_size_limit.h"
#include "recording/dvr_file_reader.h"
#include "recording/recording_names.h"
#include "tools/fixtures/recording_fixtures.h"
#include "tools/recorder-sim/recorder_simulator.h"
#include "viewer/app/control/ptz_panel.h"
#include "viewer/app/playback/file_dialogs.h"
#include "viewer/app/playback/remote_players.h"
#include "display/still_writer.h"
#include "viewer/app/settings/viewer_bitmaps.h"
#include "viewer/app/tests/held_decoder_open.h"
#include "viewer/app/tests/viewer_test_support.h"
#include "viewer/app/window/main_dialog.h"
#include "viewer/app/window/main_window.h"

namespace dvr::viewer {
namespace {

namespace fs = std::filesystem;
constexpr uint32_t kStartSecond = 10 * 3600 + 30 * 60;

class RemotePlayersTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitVideoDecoding(); }

  void SetUp() override {
    test::App();
    settings_.SetDisplay("GDI");
  }

  // Camera 1's recording of 24-05-17 10:30:00 in the simulator's store: H.264 at 352 x 192
  // under the two-stream tag, with sound.
  void StartSimulator(int frames) {
    const fs::path local = config_.Root() / "store" / "C" / "dvr_media" / "video" / "24-05-17" / "camera 01" /
                           "24-05-17-10-30-00-01.dvr";
    fs::create_directories(local.parent_path());
    fixtures::RecordingPlan plan;
    plan.width = 352;
    plan.height = 192;
    plan.frames = frames;
    plan.keyInterval = 10;
    const auto rec = fixtures::BuildRecording(plan);
    ASSERT_TRUE(rec.ok()) << rec.error;
    ASSERT_EQ(fixtures::WriteRecordingFile(local, rec), DvrError::None);
    path_ = RecorderFilePath('C', CalendarTime{2024, 5, 17, 10, 30, 0}, 1);

    sim::SimulatorOptions options;
    options.store = config_.Root() / "store";
    sim_ = std::make_unique<sim::RecorderSimulator>(options);
    ASSERT_EQ(sim_->Start(), SocketStatus::Ok);
  }

  void MakeWindow() {
    MainWindowOptions o;
    o.notify = [this](const QString& title, const QString& message) { messages_.push_back({title, message}); };
    o.decoders = decoders_;
    window_ = std::make_unique<MainWindow>(settings_, o);
    window_->show();
    window_->SetOperatorLoggedIn(true);
    players_ = dynamic_cast<RemotePlayers*>(window_->RemotePlayback());
    ASSERT_NE(players_, nullptr);
    players_->SetSearchSite("127.0.0.1", sim_->ControlPort(), {"Gate"});
  }

  MainDialog& Dialog() { return *window_->findChild<MainDialog*>(); }

  // Camera 1 plays the recording in pane 0, which shows its first picture.
  void PlayCameraOne() {
    ASSERT_TRUE(players_->CreateRemotePlayer(0));
    ASSERT_TRUE(players_->PlayRemoteRecording(path_, 0, 0, kStartSecond));
    ASSERT_TRUE(test::WaitUntil([&] { return window_->Video()->Display().HasPicture(0) || Frame(0).width > 0; }, 5000));
  }

  const PaneFrame& Frame(int pane) {
    window_->Video()->TakeFreshPictures();
    return window_->Video()->Display().frames[static_cast<size_t>(pane)];
  }

  const MenuEntry& MenuItemOf(int pane, int id) {
    menu_ = Dialog().PaneMenuFor(pane);
    const MenuEntry* e = FindMenuEntry(menu_, id);
    EXPECT_NE(e, nullptr) << id;
    return *e;
  }

  test::TempConfig config_;
  ViewerSettings settings_;
  LiveDecoderFactory decoders_;  // empty: the viewer's decoders
  std::unique_ptr<sim::RecorderSimulator> sim_;
  std::unique_ptr<MainWindow> window_;
  RemotePlayers* players_ = nullptr;
  std::string path_;
  MenuModel menu_;
  std::vector<std::pair<QString, QString>> messages_;
};

// The time bar's calls: a pane with the camera's caption shows the decoded recording, and its end
// reaches the main dialog once, with the pane and the camera.
TEST_F(RemotePlayersTest, PlaysARecordingInAPaneAndTellsTheDialogItsEndOnce) {
  StartSimulator(25);
  MakeWindow();
  QSignalSpy ends(&Dialog(), &MainDialog::PlaybackEnded);
  EXPECT_FALSE(players_->FirstActiveShownSecond().has_value());
  ASSERT_TRUE(players_->CreateRemotePlayer(0));
  const int pane = 0;
  EXPECT_EQ(window_->Grid().Kind(pane), PaneKind::Remote);
  EXPECT_FALSE(players_->PlayRemoteRecording(path_, 0, 5, kStartSecond));  // camera 6 has no player
  ASSERT_TRUE(players_->PlayRemoteRecording(path_, 0, 0, kStartSecond));
  EXPECT_TRUE(players_->IsPlaying(0));
  ASSERT_TRUE(test::WaitUntil([&] { return ends.count() >= 1; }, 10000));
  test::WaitUntil([] { return false; }, 300);
  ASSERT_EQ(ends.count(), 1);
  EXPECT_EQ(ends[0][0].toInt(), pane);
  EXPECT_EQ(ends[0][1].toInt(), 0);

  const PaneFrame& f = Frame(pane);
  EXPECT_EQ(f.width, 352);
  EXPECT_EQ(f.height, 192);
  EXPECT_EQ(f.caption, "Remote File : Gate");
  EXPECT_TRUE(window_->Video()->Display().HasPicture(pane));
  // The last of 25 pictures 40 ms apart lies in second 0 of the recording.
  EXPECT_EQ(players_->FirstActiveShownSecond(), kStartSecond);

  // A stop before the end: no end is told for it.
  ASSERT_TRUE(players_->PlayRemoteRecording(path_, 0, 0, kStartSecond));
  players_->StopRemotePlayerOfCamera(0);
  EXPECT_FALSE(players_->IsPlaying(0));
  test::WaitUntil([] { return false; }, 1500);
  EXPECT_EQ(ends.count(), 1);

  players_->CloseRemotePlayer(0);
  EXPECT_EQ(window_->Grid().Kind(pane), PaneKind::Free);
  EXPECT_FALSE(players_->IsPlaying(0));
}

// A closed player whose decode thread is held in a decoder open: the pane is free at once and
// another camera's player takes it; the closed one, when its open returns and it ends, leaves
// that pane alone.
TEST_F(RemotePlayersTest, AClosedPlayerStillEndingLeavesThePanesNewPlayer) {
  StartSimulator(200);
  test::HeldDecoderOpen held;
  decoders_ = held.Factory();
  MakeWindow();
  ASSERT_TRUE(players_->CreateRemotePlayer(0));
  ASSERT_TRUE(players_->PlayRemoteRecording(path_, 0, 0, kStartSecond));
  ASSERT_TRUE(held.WaitEntered(10000));
  players_->CloseRemotePlayer(0);
  EXPECT_EQ(window_->Grid().Kind(0), PaneKind::Free);

  ASSERT_TRUE(players_->CreateRemotePlayer(1));
  ASSERT_NE(players_->PlayerOfPane(0), nullptr);
  ASSERT_TRUE(players_->PlayRemoteRecording(path_, 0, 1, kStartSecond));
  ASSERT_TRUE(test::WaitUntil([&] { return window_->Video()->Display().HasPicture(0); }, 10000));
  // The new player shows no more pictures: a change in the pane now can only come from the old one.
  players_->PlayerOfPane(0)->Pause();
  ASSERT_TRUE(test::WaitForStillPane(*window_->Video(), 0, 300, 10000));
  held.Release();
  // The old player's threads end with it, after its last call to the pane.
  ASSERT_TRUE(test::WaitUntil([] { return test::ThreadsNamed("remote-player") == 1; }, 10000));
  test::WaitUntil([] { return false; }, 300);  // what the old player asked of the window arrives
  EXPECT_TRUE(window_->Video()->Display().HasPicture(0));
  EXPECT_EQ(window_->Grid().Kind(0), PaneKind::Remote);
}

// The pane menu of a playing remote pane: "录像" copies the playback (the CIF button is ignored
// meanwhile), play pauses and plays on, stop stops; the CIF button asks the recorder for kind 2
// from the picture shown.
TEST_F(RemotePlayersTest, PaneMenuRecordsPausesStopsAndTheCifButtonRestartsInCifMode) {
  StartSimulator(200);
  MakeWindow();
  PlayCameraOne();
  const int pane = 0;

  EXPECT_TRUE(MenuItemOf(pane, kCmdPaneRecord).enabled);
  EXPECT_FALSE(MenuItemOf(pane, kCmdPaneRecord).checked);
  ASSERT_TRUE(window_->RunCommand(kCmdPaneRecord));
  EXPECT_EQ(players_->CopiesRunning(), 1);
  EXPECT_TRUE(MenuItemOf(pane, kCmdPaneRecord).checked);
  ASSERT_TRUE(window_->RunCommand(kCmdCif));
  EXPECT_FALSE(players_->CifMode());  // a copy runs
  ASSERT_TRUE(test::WaitUntil([&] { return Frame(pane).recording; }, 3000));  // "REC" on the pane
  test::WaitUntil([] { return false; }, 500);
  const fs::path copy = players_->PlayerOfPane(pane)->RecordingPath();
  ASSERT_TRUE(window_->RunCommand(kCmdPaneRecord));
  EXPECT_EQ(players_->CopiesRunning(), 0);
  DvrFileReader reader;
  ASSERT_EQ(reader.Open(copy), DvrError::None) << copy;
  EXPECT_EQ(reader.header().finalised, 1);
  EXPECT_EQ(reader.index().entries[0].offset, FirstRecordOffset(FORMAT_TAG_V2));

  // Snapshots and prints: the player pauses, hands over its picture and plays on.
  PaneStillSource* still = players_->StillSourceOfPane(pane);
  ASSERT_NE(still, nullptr);
  EXPECT_EQ(players_->StillSourceOfPane(pane + 1), nullptr);
  EXPECT_TRUE(still->PauseForStill());
  EXPECT_EQ(players_->PlayerOfPane(pane)->State(), RemoteFilePlayer::kPaused);
  StillPicture picture;
  ASSERT_TRUE(still->CopyCurrentPicture(picture));
  EXPECT_EQ(picture.width, 352);
  EXPECT_EQ(picture.height, 192);
  EXPECT_EQ(picture.yuy2.size(), size_t(352) * 192 * 2);
  still->ResumeAfterStill();
  EXPECT_EQ(players_->PlayerOfPane(pane)->State(), RemoteFilePlayer::kPlaying);

  // The pane menu's "拍照" on the remote pane saves the remote player's picture as a bitmap.
  FileDialogs dialogs;
  const fs::path shot = config_.Root() / "remote-shot.bmp";
  dialogs.save = [&](QWidget*, const QString&, const QString&) { return QString::fromStdString(shot.string()); };
  window_->SetFileDialogs(dialogs);
  Dialog().PaneMenuFor(pane);
  ASSERT_TRUE(window_->RunCommand(kCmdPaneSnapshot));
  ASSERT_TRUE(test::WaitUntil([&] { return fs::exists(shot); }, 10000));
  EXPECT_EQ(fs::file_size(shot), 54u + 352u * 3u * 192u);
  EXPECT_EQ(players_->PlayerOfPane(pane)->State(), RemoteFilePlayer::kPlaying);

  // Play pauses a playing pane and plays a paused one on.
  ASSERT_TRUE(window_->RunCommand(kCmdPanePlay));
  EXPECT_EQ(players_->PlayerOfPane(pane)->State(), RemoteFilePlayer::kPaused);
  EXPECT_TRUE(MenuItemOf(pane, kCmdPanePlay).enabled);
  EXPECT_FALSE(MenuItemOf(pane, kCmdPaneZoom).enabled);
  ASSERT_TRUE(window_->RunCommand(kCmdPanePlay));
  EXPECT_EQ(players_->PlayerOfPane(pane)->State(), RemoteFilePlayer::kPlaying);
  EXPECT_FALSE(MenuItemOf(pane, kCmdPanePlay).enabled);

  // CIF on by a click on the button: it shows CIF on and the player asks again from the picture
  // shown, for kind 2.
  BitmapButton* cif = window_->findChild<BitmapButton*>("cif");
  ASSERT_NE(cif, nullptr);
  for (int id : {kCifOffBitmap, kCifOnBitmap}) {
    ASSERT_TRUE(HasViewerBitmap(id)) << id;
    EXPECT_EQ(ViewerBitmap(id, {}).size(), cif->size()) << id;
  }
  EXPECT_TRUE(cif->Released());
  QTest::mouseClick(cif, Qt::LeftButton);
  EXPECT_TRUE(players_->CifMode());
  EXPECT_FALSE(cif->Released());
  ASSERT_TRUE(test::WaitUntil([&] { return sim_->FileRequests().size() == 2; }, 3000));
  const auto requests = sim_->FileRequests();
  EXPECT_EQ(requests[1].kind, RemoteFileRequest::kKindCif);
  EXPECT_EQ(requests[1].path, path_);

  MenuItemOf(pane, kCmdPaneStop);  // the context pane
  ASSERT_TRUE(window_->RunCommand(kCmdPaneStop));
  EXPECT_FALSE(players_->IsPlaying(0));
  EXPECT_EQ(window_->Grid().Kind(pane), PaneKind::Remote);  // the pane stays the camera's
  ASSERT_TRUE(window_->RunCommand(kCmdCif));
  EXPECT_FALSE(players_->CifMode());
  EXPECT_TRUE(cif->Released());
}

// The disk fills while a copy runs: the copy ends at its last whole record, finalised and
// playable; the user is told, "REC" goes off and the copy no longer holds the time bar.
TEST_F(RemotePlayersTest, ACopyThatCannotBeWrittenEndsAtItsLastWholeRecordAndRecGoesOff) {
  StartSimulator(400);
  MakeWindow();
  PlayCameraOne();
  const int pane = 0;
  MenuItemOf(pane, kCmdPaneRecord);  // the context pane
  ASSERT_TRUE(window_->RunCommand(kCmdPaneRecord));
  ASSERT_EQ(players_->CopiesRunning(), 1);
  const fs::path copy = players_->PlayerOfPane(pane)->RecordingPath();
  const uint64_t first = FirstRecordOffset(FORMAT_TAG_V2);
  ASSERT_TRUE(test::WaitUntil([&] { return fs::file_size(copy) > first + 10000; }, 10000));
  {
    // Room for a few more bytes only: the next records cannot be written whole.
    platform::ScopedFileSizeLimit disk(fs::file_size(copy) + 3000);
    ASSERT_TRUE(test::WaitUntil([&] { return players_->CopiesRunning() == 0; }, 10000));
    ASSERT_TRUE(test::WaitUntil([&] { return !messages_.empty(); }, 5000));
  }
  EXPECT_TRUE(messages_.back().second.contains("copy stopped")) << messages_.back().second.toStdString();
  EXPECT_TRUE(messages_.back().second.contains("no space left on the device")) << messages_.back().second.toStdString();
  EXPECT_FALSE(MenuItemOf(pane, kCmdPaneRecord).checked);
  ASSERT_TRUE(test::WaitUntil([&] { return Frame(pane).width > 0 && !Frame(pane).recording; }, 5000));
  EXPECT_TRUE(players_->IsPlaying(0));  // the playback goes on

  DvrFileReader reader;
  ASSERT_EQ(reader.Open(copy), DvrError::None) << copy;
  EXPECT_EQ(reader.header().finalised, 1);
  const uint64_t size = reader.fileSize();
  reader.SetPosition(reader.firstRecordOffset());
  DvrRecordRead r;
  std::vector<uint8_t> payload;
  DvrError e;
  uint32_t last = 0;
  int records = 0;
  while ((e = reader.ReadRecord(r, payload)) == DvrError::None) {
    last = r.header.time;
    ++records;
  }
  EXPECT_EQ(e, DvrError::EndOfRecords);  // the file ends with a whole record
  EXPECT_GT(records, 5);
  EXPECT_EQ(reader.header().duration, last);
  ASSERT_GT(reader.index().UsedCount(), 0u);
  for (size_t i = 0; i < reader.index().UsedCount(); ++i) EXPECT_LT(reader.index().entries[i].offset, size);
}

// Writing a snapshot or a printout never holds the window. Here the file is a FIFO nobody reads
// yet, on which a write from the window's thread would block until the test reads it (10 s on).
// A snapshot never opens a FIFO planted at its temporary name: it writes the bitmap by another.
TEST_F(RemotePlayersTest, SnapshotAndPrintWritesDoNotHoldTheWindow) {
  StartSimulator(200);
  MakeWindow();
  PlayCameraOne();
  const int pane = 0;
  const fs::path shot = config_.Root() / "shot.bmp";
  const fs::path page = config_.Root() / "page.pdf";
  FileDialogs dialogs;
  dialogs.save = [&](QWidget*, const QString&, const QString&) { return QString::fromStdString(shot.string()); };
  dialogs.print = [&](QWidget*, QPrinter& printer) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(page.string()));
    return true;
  };
  window_->SetFileDialogs(dialogs);
  struct Case {
    const char* name;
    int command;
    fs::path fifo;   // what the write opens first
    bool writesFifo;  // else it is left alone
  } cases[] = {{"snapshot", kCmdPaneSnapshot, fs::path(shot.string() + ".part"), false}, {"print", kCmdPrint, page, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(::mkfifo(c.fifo.c_str(), 0600), 0);
    std::atomic<bool> returned{false};
    std::atomic<bool> returnedFirst{false};
    std::atomic<long> read{0};
    std::thread reader([&] {
      for (int i = 0; i < 1000 && !returned; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      returnedFirst = returned.load();
      // Read what the writer sends until it closes its end, so that it can finish.
      const int fd = ::open(c.fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) return;
      char buffer[65536];
      for (int i = 0; i < 30000; ++i) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) read += n;
        if (n == 0 && (read > 0 || (!c.writesFifo && window_->StillWrites().Pending() == 0))) break;
        if (n <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      ::close(fd);
    });
    Dialog().PaneMenuFor(pane);  // the context pane of the snapshot
    window_->DisplayState().selected_pane = pane;
    window_->RunCommand(c.command);
    returned = true;
    const bool done = test::WaitUntil([&] { return window_->StillWrites().Pending() == 0; }, 30000);
    reader.join();
    EXPECT_TRUE(returnedFirst);
    EXPECT_TRUE(done);
    if (c.writesFifo) {
      EXPECT_GT(read.load(), 0);
    } else {
      EXPECT_EQ(read.load(), 0);
      EXPECT_GT(fs::file_size(shot), 54u);
    }
    fs::remove(c.fifo);
  }
  EXPECT_EQ(players_->PlayerOfPane(pane)->State(), RemoteFilePlayer::kPlaying);
}

// A CIF switch plays every player again from the picture it shows; a picture before the start
// second the time bar gave (a file over midnight, a damaged date) starts the file at 0.
TEST_F(RemotePlayersTest, CifSwitchRestartsAtTheShownPictureNeverBeforeTheFileStart) {
  StartSimulator(200);
  MakeWindow();
  ASSERT_TRUE(players_->CreateRemotePlayer(0));
  ASSERT_TRUE(players_->PlayRemoteRecording(path_, 0, 0, kStartSecond));
  ASSERT_TRUE(test::WaitUntil([&] { return players_->FirstActiveShownSecond() >= kStartSecond + 1; }, 5000));
  players_->SetCifMode(true);
  ASSERT_TRUE(test::WaitUntil([&] { return sim_->FileRequests().size() == 2; }, 3000));
  EXPECT_GE(sim_->FileRequests()[1].offsetSeconds, 1u);
  EXPECT_EQ(sim_->FileRequests()[1].kind, RemoteFileRequest::kKindCif);

  ASSERT_TRUE(players_->PlayRemoteRecording(path_, 0, 0, kStartSecond + 600));
  ASSERT_TRUE(test::WaitUntil([&] { return sim_->FileRequests().size() == 3; }, 3000));
  ASSERT_TRUE(test::WaitUntil([&] { return players_->PlayerOfPane(0)->ShownSecond().has_value(); }, 3000));
  players_->SetCifMode(false);
  ASSERT_TRUE(test::WaitUntil([&] { return sim_->FileRequests().size() == 4; }, 3000));
  EXPECT_EQ(sim_->FileRequests()[3].offsetSeconds, 0u);
  EXPECT_EQ(sim_->FileRequests()[3].kind, RemoteFileRequest::kKindNormal);
}

}  // namespace
}  // namespace dvr::viewer
