// Rewindor's window and what its player tells it from the reader thread: the events of a replaced
// player, a file that shows no picture, a FIFO, the sound's gain, stills written off the window's
// thread and a status text too long for the window.
#include <fcntl.h>
#include <sys/stat.h>

#include <QMessageBox>
#include <QScopeGuard>
#include <QSlider>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/file_size_limit.h"
#include "platform/unique_fd.h"
#include "player/app/player_strings.h"
#include "player/app/tests/player_app_test_support.h"
#include "player/tests/player_test_support.h"

namespace dvr::player {
namespace {

using test::App;
using test::WaitUntil;

// Counts the reader's signals as they are sent, before the window's thread handles them.
// The signals the reader sent, counted on the reader's thread. The counts are shared with the
// connections, which outlive a test's scope: a reader still playing while the window is torn down
// may send one more.
struct SentSignals {
  struct Counts {
    std::atomic<int> opened{0}, ended{0}, noPicture{0}, clips{0};
  };
  explicit SentSignals(PlayerWindow* w) {
    QObject::connect(
        w, &PlayerWindow::fileOpened, w, [c = counts](quint64, bool, const QString&, quint32) { ++c->opened; },
        Qt::DirectConnection);
    QObject::connect(w, &PlayerWindow::playbackEnded, w, [c = counts](quint64) { ++c->ended; }, Qt::DirectConnection);
    QObject::connect(w, &PlayerWindow::noPicture, w, [c = counts](quint64) { ++c->noPicture; }, Qt::DirectConnection);
    QObject::connect(w, &PlayerWindow::clipEvent, w,
                     [c = counts](quint64, int, const QString&, const QString&) { ++c->clips; }, Qt::DirectConnection);
  }
  std::shared_ptr<Counts> counts = std::make_shared<Counts>();
  std::atomic<int>& opened = counts->opened;
  std::atomic<int>& ended = counts->ended;
  std::atomic<int>& noPicture = counts->noPicture;
  std::atomic<int>& clips = counts->clips;
};

// Waits without running the window's events: what the reader sent stays queued.
bool WaitSent(const std::function<bool()>& done) {
  for (int i = 0; i < 6000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

class PlayerWindowEventsTest : public test::WindowTest {};

// A player replaced while its open failure, its clip failure, its missing picture or its end are
// still queued: the window shows none of them for the new file.
TEST_F(PlayerWindowEventsTest, TheQueuedEventsOfAReplacedPlayerAreIgnored) {
  PlayerWindowSetup setup = DefaultSetup();
  setup.clipFolder = folder.path() / "a-file-not-a-folder";
  std::ofstream(setup.clipFolder) << "x";  // clips cannot be created there
  MakeWindow(setup);
  SentSignals sent(window.get());
  const struct {
    const char* what;
    std::filesystem::path file;
    bool record;
    std::function<bool()> sentAll;
  } cases[] = {
      {"a failed open", folder.path() / "missing.dvr", false, [&] { return sent.opened >= 1; }},
      {"a failed clip and the end", Recording("v2-h264", 12), true, [&] { return sent.ended >= 1 && sent.clips >= 1; }},
      {"no picture", Recording("compact-tag", 12), false, [&] { return sent.noPicture >= 1 && sent.ended >= 2; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    window->OpenFileByPath(QString::fromStdString(c.file.string()));
    if (c.record) window->RunCommand(cmd::kRecord);
    ASSERT_TRUE(WaitSent(c.sentAll));
    const QString before = window->LastMessage();
    OpenAndWaitForPicture(Recording("v2-h264", 400));
    for (int i = 0; i < 10; ++i) App().processEvents();
    EXPECT_EQ(window->LastMessage(), before) << window->LastMessage().toStdString();
    EXPECT_EQ(window->StatusText(), text::kPlaying);
    EXPECT_EQ(window->ButtonStateOf(cmd::kPause), kButtonEnabled);
    EXPECT_EQ(window->Player()->state(), PlayerState::Playing);
  }
}

// The end of a file that is played again before the end is handled leaves the new play alone.
TEST_F(PlayerWindowEventsTest, PlayAgainBeforeTheEndIsHandledPlaysOn) {
  MakeWindow(DefaultSetup());
  SentSignals sent(window.get());
  OpenAndWaitForPicture(Recording("v2-h264", 12));
  ASSERT_TRUE(WaitSent([&] { return sent.ended >= 1; }));
  window->RunCommand(cmd::kPlay);
  for (int i = 0; i < 10; ++i) App().processEvents();
  EXPECT_EQ(window->StatusText(), text::kPlaying);
  EXPECT_NE(window->Player()->state(), PlayerState::Stopped);
}

// A file closed while its reader is held in a pacing sleep (as a slow disk or decode holds it):
// the window returns without waiting for the reader, opens the next file at once, and the old
// player, ending when its sleep returns, changes nothing the window shows.
TEST_F(PlayerWindowEventsTest, ClosingAFileWhoseReaderIsHeldReturnsAtOnceAndTheNextFilePlays) {
  HoldingClock clock;
  ASSERT_NO_FATAL_FAILURE(OpenHeldAfterFirstPicture(clock, Recording("v2-h264", 100)));
  // A safety net only: a window that waits for the held reader is let go after a while, and fails.
  std::mutex netMutex;
  std::condition_variable netDone;
  bool done = false;
  std::thread net([&] {
    std::unique_lock lock(netMutex);
    if (!netDone.wait_for(lock, std::chrono::seconds(10), [&] { return done; })) clock.Release();
  });
  const auto netGuard = qScopeGuard([&] {
    {
      std::lock_guard lock(netMutex);
      done = true;
    }
    netDone.notify_all();
    net.join();
  });
  window->RunCommand(cmd::kClose);
  EXPECT_TRUE(clock.WaitHeld(0)) << "the window waited for the reader";
  EXPECT_EQ(window->Player(), nullptr);

  OpenAndWaitForPicture(Recording("v2-mpeg4-320x240", 25));
  clock.Release();
  ASSERT_TRUE(WaitUntil([&] { return window->StatusText() == text::kStoppedShort; }));
  WaitUntil([] { return false; }, std::chrono::milliseconds(300));  // the old player's late events arrive
  EXPECT_EQ(window->StatusText(), text::kStoppedShort);
  EXPECT_EQ(window->Renderer()->shown().picture.width, 320);
}

// A file that plays but gives no picture says so instead of playing black.
TEST_F(PlayerWindowEventsTest, AFileWithoutAPictureSaysSo) {
  SettableClock clock;
  // The window and its player's reader end before the clock they were given.
  const auto closeWindow = qScopeGuard([&] { window.reset(); });
  PlayerWindowSetup setup = DefaultSetup();
  setup.clock = &clock;
  MakeWindow(setup);
  const auto file = Recording("compact-tag", 150);
  window->OpenFileByPath(QString::fromStdString(file.string()));
  ASSERT_TRUE(WaitUntil([&] { return window->StatusText() == text::kNoPicture; }));
  EXPECT_TRUE(window->LastMessage().contains(QString::fromStdString(file.string())));
  EXPECT_TRUE(window->LastMessage().contains("no") || window->LastMessage().contains("none"));
  EXPECT_FALSE(window->Renderer()->shown().HasPicture());
}

// A stream the decoder refuses names what was refused: in the message when no picture shows (the
// status line says it too, until the end of the file), on the status line when the other pictures
// play on.
TEST_F(PlayerWindowEventsTest, RefusedPicturesAreNamed) {
  MakeWindow(DefaultSetup());
  for (const char* kind : {"v1-mpeg4-qpel", "v1-mpeg4-no-layer-header"}) {
    SCOPED_TRACE(kind);
    window->OpenFileByPath(QString::fromStdString(Recording(kind).string()));
    const QString what = std::string(kind) == "v1-mpeg4-qpel" ? "quarter-pel motion"
                                                              : "no stream header before the first picture";
    ASSERT_TRUE(WaitUntil([&] {
      return window->LastMessage().endsWith("none of its pictures can be shown: they are refused for " + what + ".");
    })) << window->LastMessage().toStdString();
  }
  const QString before = window->LastMessage();
  window->OpenFileByPath(QString::fromStdString(Recording("v1-mpeg4-bframes", 150).string()));
  ASSERT_TRUE(WaitUntil([&] { return window->StatusText() == "Status: Playing - pictures refused for B-pictures"; }))
      << window->StatusText().toStdString();
  EXPECT_EQ(window->LastMessage(), before);
}

// A damaged record: the status line says where, once, and the file plays on to its last picture.
TEST_F(PlayerWindowEventsTest, ADamagedRecordIsToldOnTheStatusLineAndPlayingGoesOn) {
  SettableClock clock;
  const auto closeWindow = qScopeGuard([&] { window.reset(); });
  PlayerWindowSetup setup = DefaultSetup();
  setup.clock = &clock;
  MakeWindow(setup);
  // The status each damage event left, read right after the window handled it.
  QStringList told;
  QObject::connect(window.get(), &PlayerWindow::damaged, window.get(),
                   [&](quint64, quint32, quint32) { told << window->StatusText(); }, Qt::QueuedConnection);
  const auto file = folder.path() / "damaged.dvr";
  ASSERT_EQ(player_test::WriteIndexedFile(file, {{4, 0xFFFFFFFFu}}), "");
  window->OpenFileByPath(QString::fromStdString(file.string()));
  ASSERT_TRUE(WaitUntil([&] { return window->StatusText() == text::kStoppedShort; }));
  EXPECT_EQ(told, QStringList{QString(text::kDamagedFormat).arg("00:03", "00:05")});
  EXPECT_TRUE(window->LastMessage().isEmpty()) << "no box: " << window->LastMessage().toStdString();
  StillPicture shown;
  ASSERT_TRUE(window->Picture().CopyTo(shown));
  EXPECT_EQ(shown.dateTime, 10u) << "the file's last picture";
}

// Dragging the position slider while paused shows the key picture of the place the thumb is at,
// with the target time; releasing it leaves the player paused there.
TEST_F(PlayerWindowEventsTest, DraggingWhilePausedShowsThePictureOfTheNewPlace) {
  MakeWindow(DefaultSetup());
  OpenAndWaitForPicture(Recording("v2-h264", 400));  // 16 s, a key picture every 480 ms
  window->RunCommand(cmd::kPause);
  ASSERT_TRUE(WaitUntil([&] { return window->Player()->state() == PlayerState::Paused; }));
  ASSERT_TRUE(WaitForStillPicture(std::chrono::milliseconds(300)));
  ASSERT_LT(window->Player()->GetPlayPosition(), 9000u);
  const std::vector<std::uint8_t> before = window->Renderer()->shown().picture.yuy2;
  ASSERT_FALSE(before.empty());

  auto* slider = window->findChild<QSlider*>("positionSlider");
  slider->setSliderDown(true);
  slider->setSliderPosition(900);  // 14.4 s: the entry at 9.6 s
  EXPECT_TRUE(window->TimeText().startsWith("00:14 / "));
  ASSERT_TRUE(WaitUntil([&] { return window->Renderer()->shown().picture.yuy2 != before; }))
      << "the old picture stays";
  EXPECT_GE(window->Player()->GetPlayPosition(), 9600u);
  EXPECT_LT(window->Player()->GetPlayPosition(), 10000u);
  slider->setSliderDown(false);
  for (int i = 0; i < 10; ++i) App().processEvents();
  EXPECT_EQ(window->Player()->state(), PlayerState::Paused);
  EXPECT_TRUE(window->TimeText().startsWith("00:14 / "));
}

// A FIFO named like a recording: the window goes on, and says what it is.
TEST_F(PlayerWindowEventsTest, AFifoIsRefusedWhileTheWindowGoesOn) {
  MakeWindow(DefaultSetup());
  const auto fifo = folder.path() / "x.dvr";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  window->OpenFileByPath(QString::fromStdString(fifo.string()));
  const bool told = WaitUntil([&] { return window->LastMessage().contains("not a regular file"); });
  // A reader stuck on the FIFO would keep the test from ending: give it a writer.
  platform::UniqueFd writer(::open(fifo.c_str(), O_RDWR | O_NONBLOCK));
  ASSERT_TRUE(told) << window->LastMessage().toStdString();
  EXPECT_EQ(window->Player()->state(), PlayerState::Stopped);
  EXPECT_EQ(window->StatusText(), text::kStopped);
}

// The volume slider and Volume UP/DOWN are the sound's gain: silent at 0, as recorded at 32, half
// as loud at 16.
TEST_F(PlayerWindowEventsTest, TheVolumeIsTheGainOfTheSound) {
  auto shared = std::make_shared<player_test::TestPcm::Shared>();
  AudioOutRing ring;
  ASSERT_TRUE(ring.Open(std::make_unique<player_test::TestPcm>(shared)));
  SoundOutput audio(ring);
  SettableClock clock;
  // The window and its player end before the sound and the clock they were given.
  const auto closeWindow = qScopeGuard([&] { window.reset(); });
  PlayerWindowSetup setup = DefaultSetup();
  setup.audio = &audio;
  setup.clock = &clock;
  MakeWindow(setup);
  EXPECT_EQ(ring.Volume(), (15u * 2047) | (15u * 2047 << 16)) << "the slider's start";
  const auto file = Recording("v2-h264", 36);  // six blocks of sound after every sixth picture
  auto peakAt = [&](int volume) {
    window->findChild<QSlider*>("volumeSlider")->setValue(volume);
    {
      std::lock_guard lock(shared->mutex);
      shared->peak = 0;
    }
    window->OpenFileByPath(QString::fromStdString(file.string()));
    EXPECT_TRUE(WaitUntil([&] { return window->StatusText() == text::kStoppedShort; }));
    EXPECT_TRUE(WaitUntil([&] { return ring.Queued() == 0; }));
    std::lock_guard lock(shared->mutex);
    return shared->peak;
  };
  for (int i = 0; i < 4; ++i) window->RunCommand(cmd::kVolumeDown);
  EXPECT_EQ(window->Volume(), 0);
  EXPECT_EQ(peakAt(0), 0);
  const int full = peakAt(32);
  ASSERT_GT(full, 1000);
  EXPECT_NEAR(peakAt(16), full / 2, full / 20);
  window->RunCommand(cmd::kVolumeUp);
  EXPECT_EQ(ring.Volume(), (20u * 2047) | (20u * 2047 << 16));
  ring.Close();
}

// Save BMP returns at once: the bitmap is written (and synced) by the stills' thread.
TEST_F(PlayerWindowEventsTest, SnapshotsAreWrittenOffTheWindowsThread) {
  MakeWindow(DefaultSetup());
  OpenAndWaitForPicture(Recording("v2-h264", 400));
  std::mutex gate;
  std::unique_lock held(gate);
  window->Stills().Post([&gate] {  // the stills' thread is busy
    std::lock_guard wait(gate);
    return std::string();
  });
  const auto file = folder.path() / "held.bmp";
  window->chooseSnapshotFile = [&](const QString&) { return QString::fromStdString(file.string()); };
  window->RunCommand(cmd::kSaveBmp);
  EXPECT_FALSE(std::filesystem::exists(file)) << "written on the window's thread";
  EXPECT_EQ(window->Player()->state(), PlayerState::Playing);
  held.unlock();
  ASSERT_TRUE(StillsWritten());
  EXPECT_TRUE(std::filesystem::exists(file));
}

// A long clip path: the status shows its end ("... 录制完成"), and the window keeps its width.
TEST_F(PlayerWindowEventsTest, ALongStatusTextShowsItsEnd) {
  PlayerWindowSetup setup = DefaultSetup();
  setup.clipFolder = folder.path() / std::string(60, 'c') / std::string(60, 'd');
  std::filesystem::create_directories(setup.clipFolder);
  MakeWindow(setup);
  OpenAndWaitForPicture(Recording("v2-h264", 400));
  const int width = window->width();
  window->RunCommand(cmd::kRecord);
  window->RunCommand(cmd::kRecord);
  App().processEvents();
  EXPECT_TRUE(window->StatusText().startsWith(QString::fromStdString(setup.clipFolder.string())));
  EXPECT_TRUE(window->ShownStatusText().endsWith(QString::fromUtf8(" 录制完成"))) << window->ShownStatusText().toStdString();
  EXPECT_TRUE(window->ShownStatusText().startsWith(QChar(0x2026))) << "the start gives way";
  EXPECT_EQ(window->width(), width);
}

// A clip that cannot be written says why (in the box and on the status line), and releasing Record
// then never reads "... 录制完成".
TEST_F(PlayerWindowEventsTest, AFailedClipSaysWhyAndIsNeverReportedDone) {
  const struct {
    const char* what;
    std::uint64_t diskBytes;  // what a file may hold; 0: no limit
    const char* reason;
  } cases[] = {
      {"a folder that is a file", 0, "not a directory"},
      {"a full disk", 200000, "no space left on the device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PlayerWindowSetup setup = DefaultSetup();
    if (c.diskBytes == 0) {
      setup.clipFolder = folder.path() / "a-file-not-a-folder";
      std::ofstream(setup.clipFolder) << "x";
    }
    MakeWindow(setup);
    const auto file = Recording("v2-h264", 400);
    std::optional<platform::ScopedFileSizeLimit> disk;
    if (c.diskBytes != 0) disk.emplace(c.diskBytes);
    window->OpenFileByPath(QString::fromStdString(file.string()));
    window->RunCommand(cmd::kRecord);
    ASSERT_TRUE(WaitUntil([&] { return window->LastMessage().contains("could not be written"); }));
    disk.reset();
    EXPECT_TRUE(window->LastMessage().contains(c.reason)) << window->LastMessage().toStdString();
    EXPECT_TRUE(window->StatusText().contains(c.reason)) << window->StatusText().toStdString();
    window->RunCommand(cmd::kRecord);
    EXPECT_FALSE(window->StatusText().contains(QString::fromUtf8("录制完成"))) << window->StatusText().toStdString();
    EXPECT_TRUE(window->StatusText().contains(c.reason)) << window->StatusText().toStdString();
    window.reset();
  }
}

}  // namespace
}  // namespace dvr::player
