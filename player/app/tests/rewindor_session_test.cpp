// One run of Rewindor as RunRewindor makes it: the sound that does not open is told once in a box
// that waits for nobody, and SIGTERM, SIGINT and SIGHUP end the run as Exit does, with the clip in
// progress finalised.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QMessageBox>
#include <QPrinter>
#include <csignal>
#include <thread>

#include "platform/temp_dir.h"
#include "platform/unique_fd.h"
#include "player/app/rewindor_app.h"
#include "player/app/tests/player_app_test_support.h"
#include "recording/dvr_file_reader.h"

namespace dvr::player {
namespace {

using test::App;
using test::WaitUntil;

std::vector<QMessageBox*> WaveOutBoxes() {
  std::vector<QMessageBox*> boxes;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && box->text() == "Wave Out Open failed")
      boxes.push_back(box);
  return boxes;
}

// Runs the event loop until something ends it (a quit signal, the window's Exit); false when
// nothing did within 30 s.
bool EventLoopEnds() {
  QTimer giveUp;
  giveUp.setSingleShot(true);
  bool gaveUp = false;
  QObject::connect(&giveUp, &QTimer::timeout, [&] {
    gaveUp = true;
    QApplication::quit();
  });
  giveUp.start(30000);
  App().exec();
  return !gaveUp;
}

// The current folder for one test (clips are written to the folder Rewindor was started in).
class InFolder {
 public:
  explicit InFolder(const std::filesystem::path& p) : was_(std::filesystem::current_path()) {
    std::filesystem::current_path(p);
  }
  ~InFolder() { std::filesystem::current_path(was_); }

 private:
  std::filesystem::path was_;
};

TEST(RewindorSessionTest, ASoundDeviceThatDoesNotOpenIsToldOnceWithoutWaiting) {
  App();
  test::TestFolder folder;
  for (const char* device : {"no-such-device", "null"}) {
    SCOPED_TRACE(device);
    ::setenv("DVR_AUDIO_DEVICE", device, 1);
    RewindorOptions options;
    options.renderer = RendererKind::Painter;
    {
      RewindorSession session(options);
      App().processEvents();
      const auto boxes = WaveOutBoxes();
      if (std::string(device) == "null") {
        EXPECT_TRUE(boxes.empty());
      } else {
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_FALSE(boxes[0]->isModal());
        EXPECT_EQ(boxes[0]->windowTitle(), "");
        EXPECT_TRUE(session.window().isVisible()) << "the player goes on beside the box";
      }
    }
    App().processEvents();
  }
  ::setenv("DVR_AUDIO_DEVICE", "null", 1);
}

// A clip in progress when the signal comes is a whole recording: finalised, with its duration.
TEST(RewindorSessionTest, QuitSignalsEndTheRunAndFinishTheClip) {
  App();
  // One recording to play for the three signals (it is only read); each run records in a folder
  // of its own.
  const platform::TempDir source("rewindor-quit");
  const auto file = test::MakeRecording("v2-h264", source / "long.dvr", 400);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    test::TestFolder folder;
    std::filesystem::create_directories(folder.path() / "run");
    InFolder in(folder.path() / "run");
    RewindorOptions options;
    options.renderer = RendererKind::Painter;
    options.path = QString::fromStdString(file.string());
    std::filesystem::path clip;
    {
      RewindorSession session(options);
      ASSERT_TRUE(WaitUntil([&] { return session.window().Renderer()->shown().HasPicture(); }));
      session.window().RunCommand(cmd::kRecord);
      ASSERT_TRUE(WaitUntil([&] {
        for (const auto& e : std::filesystem::directory_iterator(folder.path() / "run"))
          if (e.path().extension() == ".dvr") clip = e.path();
        return !clip.empty() && std::filesystem::file_size(clip) > FirstRecordOffset(FORMAT_TAG_V2) + 40000;
      }));
      ::raise(signal);
      // The run ends the way its Exit ends it: the event loop returns.
      EXPECT_TRUE(EventLoopEnds()) << "the signal did not end the run";
      EXPECT_FALSE(session.window().isVisible());
    }
    DvrFileReader reader;
    ASSERT_EQ(reader.Open(clip), DvrError::None);
    EXPECT_EQ(reader.header().finalised, 1);
    EXPECT_GT(reader.header().duration, 0u);
    int records = 0;
    DvrRecordRead rec;
    std::vector<std::uint8_t> payload;
    while (reader.ReadRecord(rec, payload) == DvrError::None) ++records;
    EXPECT_GT(records, 1);
  }
}

// A still write that never ends (a printout whose file is a FIFO nobody reads, as a hung network
// share would hold it) does not keep SIGTERM from ending the program: the exit waits for it only
// so long, and the write is left behind.
TEST(RewindorSessionTest, AWriteThatNeverEndsDoesNotHoldTheExit) {
  App();
  const platform::TempDir source("rewindor-hung");
  const auto file = test::MakeRecording("v2-h264", source / "long.dvr", 400);
  const auto fifo = source / "page.pdf";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  test::TestFolder folder;
  RewindorOptions options;
  options.renderer = RendererKind::Painter;
  options.path = QString::fromStdString(file.string());
  {
    RewindorSession session(options);
    ASSERT_TRUE(WaitUntil([&] { return session.window().Renderer()->shown().HasPicture(); }));
    session.window().confirmPrint = [&](QPrinter& printer) {
      printer.setOutputFormat(QPrinter::PdfFormat);
      printer.setOutputFileName(QString::fromStdString(fifo.string()));
      return true;
    };
    session.window().RunCommand(cmd::kPrint);
    ASSERT_EQ(session.window().Stills().Pending(), 1);
    ::raise(SIGTERM);
    EXPECT_TRUE(EventLoopEnds()) << "the signal did not end the run";
    EXPECT_EQ(session.window().Stills().Pending(), 1) << "the write was not blocked";
  }  // the window and its writer go: this returns although the write still waits
  // The write left behind gets its reader and ends.
  std::signal(SIGPIPE, SIG_IGN);
  const platform::UniqueFd reader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  ASSERT_TRUE(reader);
  long got = 0;
  char buffer[65536];
  for (int i = 0; i < 30000; ++i) {
    const ssize_t n = ::read(reader.get(), buffer, sizeof buffer);
    if (n > 0) got += n;
    if (n == 0 && got > 0) break;
    if (n <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_GT(got, 0);
}

}  // namespace
}  // namespace dvr::player
