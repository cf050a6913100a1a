// Rewindor's window on Qt's offscreen platform, driving a real DvrPlayer over generated
// recordings: the command table, button and menu states, status texts, the volume bounds, a
// cancelled open, drops, the end of a file, files that cannot be played, stills and the key filter.
#include <gtest/gtest.h>

#include <QDropEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QSpinBox>
#include <QImage>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPrinter>
#include <QScreen>
#include <QSlider>
#include <QUrl>
#include <fstream>
#include <regex>

#include "platform/paths.h"

#include "display/opengl_probe.h"
#include "display/snapshot_image.h"
#include "player/app/dropped_keys.h"
#include "player/app/player_strings.h"
#include "player/app/player_window.h"
#include "player/app/window_sink.h"
#include "player/app/rewindor_app.h"
#include "player/app/tests/player_app_test_support.h"
#include "player/app/video_renderer.h"

namespace dvr::player {
namespace {

using test::App;
using test::WaitUntil;

constexpr int kPlayButtons[] = {cmd::kPlay, cmd::kPause, cmd::kStop, cmd::kForward,
                                cmd::kStep, cmd::kRecord, cmd::kPrint, cmd::kSaveBmp};

class PlayerWindowTest : public test::WindowTest {
 protected:
  void SetUp() override { MakeWindow(DefaultSetup()); }

  std::vector<int> PlayButtonStates() const {
    std::vector<int> s;
    for (int id : kPlayButtons) s.push_back(window->ButtonStateOf(id));
    return s;
  }
};

TEST_F(PlayerWindowTest, StartsWithoutAFileAndPlayControlsGreyed) {
  EXPECT_EQ(window->StatusText(), text::kNoPlayer);
  EXPECT_EQ(window->windowTitle(), "Rewindor");
  EXPECT_EQ(PlayButtonStates(), std::vector<int>(8, kButtonGreyed));
  for (int id : {cmd::kClose, cmd::kPlay, cmd::kPause, cmd::kStop, cmd::kSpeed2X, cmd::kSpeedHalf})
    EXPECT_FALSE(window->MenuItemEnabled(id)) << id;
  EXPECT_EQ(window->Volume(), kVolumeStart);
  EXPECT_EQ(window->findChild<QSlider*>("positionSlider")->maximum(), 1000);
  EXPECT_TRUE(window->SmallLayout());
  EXPECT_EQ(window->Renderer()->size(), QSize(352, 288));
  // Commands that need a file do nothing without one.
  for (int id : {cmd::kForward, cmd::kSpeed4X, cmd::kStep, cmd::kPlay, cmd::kPause, cmd::kSaveBmp, cmd::kPrint})
    EXPECT_TRUE(window->RunCommand(id)) << id;
  EXPECT_FALSE(window->Player());
}

// OpenGL asked for (`--renderer opengl`) where the window system cannot show it (here Qt's
// offscreen platform): the window and full-screen pictures are drawn with the painter, and the
// window says why once.
TEST_F(PlayerWindowTest, OpenGlThatCannotBeShownIsDrawnWithThePainterAndToldOnce) {
  if (OpenGlAvailable()) GTEST_SKIP() << "this window system shows OpenGL";
  PlayerWindowSetup setup = DefaultSetup();
  setup.renderer = RendererKind::OpenGl;
  MakeWindow(setup);
  int told = 0;
  QObject::connect(window.get(), &PlayerWindow::messageShown, [&](const QString&) { ++told; });
  EXPECT_EQ(window->Renderer()->kind(), RendererKind::Painter);
  EXPECT_EQ(window->FullScreen()->renderer()->kind(), RendererKind::Painter);
  ASSERT_TRUE(WaitUntil([&] { return told > 0; }));
  WaitUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(told, 1);
  EXPECT_EQ(window->LastMessage(),
            "OpenGL is not available; pictures are drawn without it: this window system cannot show an OpenGL surface");
}

// Every menu item and toolbar button reaches its command by id; unknown ids are refused.
TEST_F(PlayerWindowTest, CommandTableRunsEveryIdAndItsAliases) {
  EXPECT_FALSE(window->RunCommand(9999));
  EXPECT_FALSE(window->RunCommand(0));
  // Each alias and each menu item or button, with a visible effect of its command.
  struct Case {
    const char* object;  // the QAction triggered; empty: RunCommand(id)
    int id;
    int volumeAfter;
  };
  const Case cases[] = {{"menu32795", 0, kVolumeStart + 4}, {"menu32796", 0, kVolumeStart}, {"", cmd::kVolumeUp, 19}};
  for (const Case& c : cases) {
    if (*c.object) {
      auto* a = window->findChild<QAction*>(c.object);
      ASSERT_TRUE(a) << c.object;
      a->trigger();
    } else {
      window->RunCommand(c.id);
    }
    EXPECT_EQ(window->Volume(), c.volumeAfter) << c.object << c.id;
  }
  // Mute through the menu item and through the icon's id.
  window->findChild<QAction*>("menu32797")->trigger();
  EXPECT_TRUE(window->Muted());
  EXPECT_TRUE(window->MenuItemChecked(cmd::kMute));
  window->RunCommand(cmd::kMuteIcon);
  EXPECT_FALSE(window->Muted());
  EXPECT_FALSE(window->MenuItemChecked(cmd::kMute));

  // Open through the tools toolbar's id and File > Open: both ask for a file.
  int asked = 0;
  window->chooseOpenFile = [&](const QString&) {
    ++asked;
    return QString();
  };
  window->RunCommand(cmd::kOpenAlias);
  window->findChild<QAction*>("menu32786")->trigger();
  window->findChild<QAction*>("button1141")->trigger();
  EXPECT_EQ(asked, 3);
  for (const char* name : {"button32788", "button32810", "button32789", "button1046", "button1067", "button1099",
                           "button1149", "button1068", "menu32787", "menu105", "menu104", "menu32823", "menu32791",
                           "menu32793", "menu32822", "menu32821"})
    EXPECT_TRUE(window->findChild<QAction*>(name)) << name;
}

TEST_F(PlayerWindowTest, VolumeStaysWithinItsBounds) {
  for (int i = 0; i < 10; ++i) window->RunCommand(cmd::kVolumeUp);
  EXPECT_EQ(window->Volume(), kVolumeMax);
  EXPECT_EQ(window->findChild<QSlider*>("volumeSlider")->value(), kVolumeMax);
  for (int i = 0; i < 10; ++i) window->RunCommand(cmd::kVolumeDown);
  EXPECT_EQ(window->Volume(), 0);
  auto* slider = window->findChild<QSlider*>("volumeSlider");
  slider->triggerAction(QAbstractSlider::SliderPageStepAdd);
  EXPECT_EQ(window->Volume(), 4);
  slider->triggerAction(QAbstractSlider::SliderToMaximum);
  EXPECT_EQ(window->Volume(), 32);
  slider->triggerAction(QAbstractSlider::SliderPageStepAdd);
  EXPECT_EQ(window->Volume(), 32);
}

// Play, pause, fast, step and stop: the states the buttons, the menu and the status show.
TEST_F(PlayerWindowTest, TransportCommandsSetButtonsStatusAndTimer) {
  OpenAndWaitForPicture(Recording("v2-h264", 400));
  EXPECT_EQ(window->StatusText(), text::kPlaying);
  EXPECT_EQ(PlayButtonStates(), (std::vector<int>{5, 4, 4, 4, 4, 4, 4, 4}));
  EXPECT_TRUE(window->ProgressTimerRunning());
  EXPECT_GT(window->DurationMs(), 0u);

  window->RunCommand(cmd::kPause);
  EXPECT_EQ(window->Player()->state(), PlayerState::Paused);
  EXPECT_EQ(window->StatusText(), text::kPaused);
  EXPECT_EQ(window->ButtonStateOf(cmd::kPause), kButtonChecked);
  EXPECT_EQ(window->ButtonStateOf(cmd::kPlay), kButtonEnabled);
  EXPECT_FALSE(window->ProgressTimerRunning());

  window->RunCommand(cmd::kSpeed8X);
  EXPECT_EQ(window->Player()->state(), PlayerState::FastOrSlow);
  EXPECT_EQ(window->Player()->speed(), 8);
  EXPECT_TRUE(window->MenuItemChecked(cmd::kSpeed8X));
  EXPECT_EQ(window->ButtonStateOf(cmd::kForward), kButtonChecked);
  EXPECT_TRUE(window->ProgressTimerRunning());

  window->RunCommand(cmd::kForward);
  EXPECT_EQ(window->Player()->speed(), 16);
  EXPECT_EQ(window->StatusText(), text::kForward);

  window->RunCommand(cmd::kStep);
  EXPECT_EQ(window->StatusText(), text::kStep);
  EXPECT_FALSE(window->ProgressTimerRunning());
  ASSERT_TRUE(WaitUntil([&] { return window->Player()->state() == PlayerState::Paused; }));

  window->RunCommand(cmd::kPlay);
  EXPECT_EQ(window->Player()->state(), PlayerState::Playing);
  ASSERT_TRUE(WaitUntil([&] { return window->TimeText().contains(" / "); }, std::chrono::seconds(5)));

  window->RunCommand(cmd::kStop);
  EXPECT_EQ(window->StatusText(), text::kStoppedShort);
  EXPECT_EQ(PlayButtonStates(), (std::vector<int>{4, 16, 16, 16, 16, 16, 16, 16}));
  EXPECT_FALSE(window->MenuItemEnabled(cmd::kPause));
  EXPECT_FALSE(window->MenuItemEnabled(cmd::kSpeed2X));
  EXPECT_EQ(window->TimeText(), text::kTimeCleared);
  EXPECT_EQ(window->findChild<QSlider*>("positionSlider")->value(), 0);
  EXPECT_FALSE(window->ProgressTimerRunning());
  EXPECT_EQ(window->Player()->state(), PlayerState::Stopped);
}

// Cancelling the open dialog puts back the text of the player's state.
TEST_F(PlayerWindowTest, CancelledOpenRestoresTheStatusOfTheState) {
  window->chooseOpenFile = [](const QString&) { return QString(); };
  window->RunCommand(cmd::kOpen);
  EXPECT_EQ(window->StatusText(), text::kNoPlayer);

  OpenAndWaitForPicture(Recording("v2-h264", 400));
  const std::pair<int, const char*> cases[] = {
      {cmd::kPlay, text::kPlaying}, {cmd::kPause, text::kPaused}, {cmd::kSpeed2X, text::kForward}};
  for (const auto& [command, status] : cases) {
    window->RunCommand(command);
    window->RunCommand(cmd::kOpen);
    EXPECT_EQ(window->StatusText(), status);
    EXPECT_TRUE(window->Player());
  }
  window->RunCommand(cmd::kStop);
  window->RunCommand(cmd::kOpen);
  EXPECT_EQ(window->StatusText(), text::kStopped);
}

TEST_F(PlayerWindowTest, ChosenFileReplacesThePlayerAndPlaysIt) {
  OpenAndWaitForPicture(Recording("v2-h264", 400));
  DvrPlayer* first = window->Player();
  const auto second = Recording("v2-mpeg4-704x576", 20);
  window->chooseOpenFile = [&](const QString&) { return QString::fromStdString(second.string()); };
  window->RunCommand(cmd::kOpen);
  ASSERT_NE(window->Player(), first);
  // Only the new file's pictures are shown, and the window takes their size (as far as the screen
  // has room for it, keeping the picture's shape).
  ASSERT_TRUE(WaitUntil([&] { return window->Renderer()->shown().picture.width == 704; }));
  ASSERT_TRUE(WaitUntil([&] { return !window->SmallLayout(); }));
  const QSize area = window->Renderer()->size();
  const QSize whole = window->frameGeometry().size() - area + QSize(704, 576);
  const QSize room = window->screen()->availableGeometry().size();
  if (whole.width() <= room.width() && whole.height() <= room.height()) {
    EXPECT_EQ(area, QSize(704, 576));
  } else {
    EXPECT_NEAR(double(area.width()) / area.height(), 704.0 / 576, 0.02);
    EXPECT_TRUE(window->screen()->availableGeometry().contains(window->frameGeometry()));
  }
}

// The open dialog starts where Rewindor was started (where clips go, not where snapshots go), then
// in the folder of the file playing.
TEST_F(PlayerWindowTest, OpenDialogStartsInTheFolderOfTheFilePlaying) {
  const std::filesystem::path elsewhere = folder.path() / "elsewhere";
  std::filesystem::create_directories(elsewhere);
  const auto file = test::MakeRecording("v2-h264", elsewhere / "a.dvr", 400);
  QStringList startedIn;
  window->chooseOpenFile = [&](const QString& start) {
    startedIn << start;
    return startedIn.size() == 1 ? QString::fromStdString(file.string()) : QString();
  };
  window->RunCommand(cmd::kOpen);
  ASSERT_TRUE(window->Player());
  window->RunCommand(cmd::kOpen);
  EXPECT_EQ(startedIn, (QStringList{QString::fromStdString((folder.path() / "clips").string()),
                                    QString::fromStdString(elsewhere.string())}));
}

// The Print button shows a printer of its own, not the style's list icon.
TEST_F(PlayerWindowTest, PrintButtonShowsAPrinter) {
  const QImage print = window->findChild<QAction*>("button1149")->icon().pixmap(24, 24).toImage();
  ASSERT_FALSE(print.isNull());
  int drawn = 0;
  for (int y = 0; y < print.height(); ++y)
    for (int x = 0; x < print.width(); ++x) drawn += qAlpha(print.pixel(x, y)) > 0;
  EXPECT_GT(drawn, print.width() * print.height() / 4);
  EXPECT_NE(print, window->style()->standardIcon(QStyle::SP_FileDialogDetailedView).pixmap(24, 24).toImage());
}

TEST_F(PlayerWindowTest, EndOfFileStopsAndPlayStartsAgain) {
  OpenAndWaitForPicture(Recording("v2-h264", 12));
  ASSERT_TRUE(WaitUntil([&] { return window->StatusText() == text::kStoppedShort; }));
  EXPECT_EQ(window->Player()->state(), PlayerState::Stopped);
  EXPECT_EQ(PlayButtonStates(), (std::vector<int>{4, 16, 16, 16, 16, 16, 16, 16}));
  EXPECT_EQ(window->TimeText(), text::kTimeCleared);
  EXPECT_FALSE(window->ProgressTimerRunning());
  window->RunCommand(cmd::kPlay);
  EXPECT_EQ(window->StatusText(), text::kPlaying);
  EXPECT_EQ(window->Player()->state(), PlayerState::Playing);
}

// At 16X the player decodes 400 pictures a second of a 25-a-second file; the window takes no
// more of them than its screen shows (one a refresh interval), and the file's last at the end.
TEST_F(PlayerWindowTest, FastPlayingHandsOverNoMorePicturesThanTheScreenShows) {
  HoldingClock clock;
  ASSERT_NO_FATAL_FAILURE(OpenHeldAfterFirstPicture(clock, Recording("v2-h264", 100)));
  window->RunCommand(cmd::kSpeed16X);
  const std::uint64_t before = window->Picture().generation();
  const std::int64_t from = clock.NowMs();
  clock.Release();
  ASSERT_TRUE(WaitUntil([&] { return window->StatusText() == text::kStoppedShort; }));
  const std::int64_t played = clock.NowMs() - from;  // the clock moves by the reader's waits only
  const auto handedOver = static_cast<std::int64_t>(window->Picture().generation() - before);
  const int refreshMs = RefreshIntervalMs(window->screen()->refreshRate());
  EXPECT_GE(handedOver, 1);
  EXPECT_LE(handedOver, played / refreshMs + 2) << played << " ms played";
}

// A window whose picture is not drawn (its surface paints nothing) takes no other picture after
// it, so the player converts none the screen would not show; once drawn, it takes the latest.
TEST_F(PlayerWindowTest, AWindowTakesNoPictureWhileTheLastOneIsNotDrawn) {
  HoldingClock clock;
  ASSERT_NO_FATAL_FAILURE(OpenHeldAfterFirstPicture(clock, Recording("v2-mpeg4-320x240", 100)));
  QWidget* surface = window->Renderer()->surface();
  ASSERT_TRUE(surface->isVisible());
  surface->setUpdatesEnabled(false);
  window->RunCommand(cmd::kSpeed16X);
  const std::uint64_t before = window->Picture().generation();
  clock.Release();
  ASSERT_TRUE(WaitUntil([&] { return window->StatusText() == text::kStoppedShort; }));
  // At most one drawn before the surface stopped painting, the one after it (never drawn) and the
  // file's last at the end.
  EXPECT_LE(window->Picture().generation() - before, 3u);
  surface->setUpdatesEnabled(true);
  EXPECT_TRUE(WaitUntil([&] { return window->Renderer()->shown().picture.generation == window->Picture().generation(); }));
}

// A renderer that is not on screen paints nothing, so nothing ever marks its picture drawn: it
// takes every latest picture at once (a minimised window still saves and prints the picture the
// player is at), and while shown it holds off until the picture it took is drawn.
TEST(VideoRendererTest, AHiddenRendererTakesTheLatestPictureAtOnce) {
  App();
  LatestPicture source;
  source.Accept(1);
  const std::vector<std::uint8_t> yuy2(64 * 48 * 2, 128);
  VideoRenderer renderer(source, RendererKind::Painter, nullptr);
  renderer.resize(64, 48);
  for (int picture = 1; picture <= 2; ++picture) {
    source.Put(1, yuy2.data(), 64, 48);
    renderer.Refresh();
    EXPECT_EQ(renderer.shown().picture.generation, source.generation()) << picture;
  }
  renderer.show();
  ASSERT_TRUE(WaitUntil([&] { return renderer.surface()->isVisible(); }));
  App().processEvents();
  renderer.surface()->setUpdatesEnabled(false);  // the next picture is never drawn
  source.Put(1, yuy2.data(), 64, 48);
  renderer.Refresh();
  const std::uint64_t taken = renderer.shown().picture.generation;
  EXPECT_EQ(taken, source.generation());
  source.Put(1, yuy2.data(), 64, 48);
  renderer.Refresh();
  EXPECT_EQ(renderer.shown().picture.generation, taken) << "held off while its picture is not drawn";
}

// Missing, damaged and undecodable files: a message on the visible window, the player stopped.
TEST_F(PlayerWindowTest, FileThatCannotBePlayedIsReportedAndLeavesThePlayerStopped) {
  const std::filesystem::path files[] = {folder.path() / "missing.dvr", Recording("damaged-short-head"),
                                         Recording("damaged-short-index")};
  for (const auto& file : files) {
    window->OpenFileByPath(QString::fromStdString(file.string()));
    ASSERT_TRUE(window->Player());
    // The player opens the file off the window's thread and says what it found.
    ASSERT_TRUE(WaitUntil([&] { return window->LastMessage().contains(QString::fromStdString(file.string())); }))
        << file;
    EXPECT_EQ(window->Player()->state(), PlayerState::Stopped) << file;
    EXPECT_EQ(window->StatusText(), text::kStopped);
    EXPECT_EQ(window->ButtonStateOf(cmd::kPlay), kButtonEnabled);
    auto* box = window->findChild<QMessageBox*>("playerMessage");
    ASSERT_TRUE(box);
    EXPECT_EQ(box->parentWidget(), window.get());
    EXPECT_FALSE(box->isModal());
    box->close();
    App().processEvents();
  }
}

TEST_F(PlayerWindowTest, DroppedFileIsOpenedAndPlayed) {
  const auto file = Recording("v2-h264", 100);
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(file.string())), QUrl::fromLocalFile("/nowhere.dvr")});
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window->Renderer(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window->Renderer(), &drop);
  ASSERT_TRUE(window->Player());
  EXPECT_EQ(window->StatusText(), text::kPlaying);
  ASSERT_TRUE(WaitUntil([&] { return window->Renderer()->shown().HasPicture(); }));
}

TEST_F(PlayerWindowTest, ClicksOnThePicturePauseResumeAndSwitchFullScreen) {
  OpenAndWaitForPicture(Recording("v2-h264", 400));
  auto click = [](QWidget* w, Qt::MouseButton b) {
    QMouseEvent e(QEvent::MouseButtonPress, QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)), b, b, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
  };
  click(window->Renderer(), Qt::LeftButton);
  EXPECT_EQ(window->Player()->state(), PlayerState::Paused);
  click(window->Renderer(), Qt::LeftButton);
  EXPECT_EQ(window->Player()->state(), PlayerState::Playing);

  click(window->Renderer(), Qt::RightButton);
  EXPECT_TRUE(window->FullScreenOn());
  EXPECT_FALSE(window->isVisible());
  EXPECT_TRUE(window->FullScreen()->isVisible());
  ASSERT_TRUE(WaitUntil([&] { return window->FullScreen()->renderer()->shown().HasPicture(); }));
  click(window->Renderer(), Qt::RightButton);  // already full screen: nothing
  EXPECT_TRUE(window->FullScreen()->isVisible());
  click(window->FullScreen()->renderer(), Qt::LeftButton);
  EXPECT_EQ(window->Player()->state(), PlayerState::Paused);
  click(window->FullScreen()->renderer(), Qt::RightButton);
  EXPECT_FALSE(window->FullScreenOn());
  EXPECT_TRUE(window->isVisible());
  EXPECT_FALSE(window->FullScreen()->isVisible());
}

// A muted window opens the next file muted too.
TEST_F(PlayerWindowTest, MuteHoldsForTheNextFile) {
  OpenAndWaitForPicture(Recording("v2-h264", 100));
  EXPECT_TRUE(window->Player()->soundOn());
  window->RunCommand(cmd::kMute);
  EXPECT_FALSE(window->Player()->soundOn());
  OpenAndWaitForPicture(Recording("v2-h264", 100));
  EXPECT_TRUE(window->Muted());
  EXPECT_FALSE(window->Player()->soundOn());
}

TEST_F(PlayerWindowTest, RecordToggleShowsTheClipTexts) {
  OpenAndWaitForPicture(Recording("v2-h264", 400));
  window->RunCommand(cmd::kRecord);
  EXPECT_TRUE(window->Player()->recordRequested());
  EXPECT_EQ(window->StatusText(), QString::fromUtf8("正在录制"));
  EXPECT_EQ(window->ButtonStateOf(cmd::kRecord), kButtonChecked);
  window->RunCommand(cmd::kRecord);
  EXPECT_FALSE(window->Player()->recordRequested());
  EXPECT_TRUE(window->StatusText().endsWith(QString::fromUtf8(" 录制完成")));
  EXPECT_TRUE(window->StatusText().startsWith(QString::fromStdString((folder.path() / "clips").string())));
  EXPECT_EQ(window->ButtonStateOf(cmd::kRecord), kButtonEnabled);
}

// Save BMP: the shown picture, read back by QImage, named with ".bmp" once; a playing player
// pauses for it and plays on.
TEST_F(PlayerWindowTest, SaveBmpWritesTheShownPictureAndPlaysOn) {
  OpenAndWaitForPicture(Recording("v2-h264", 400));
  QString startedIn;
  PlayerState during = PlayerState::Stopped;
  const auto chosen = folder.path() / "still";
  window->chooseSnapshotFile = [&](const QString& start) {
    startedIn = start;
    during = window->Player()->state();
    return QString::fromStdString(chosen.string());
  };
  window->RunCommand(cmd::kSaveBmp);
  EXPECT_EQ(during, PlayerState::Paused);
  EXPECT_EQ(window->Player()->state(), PlayerState::Playing);
  EXPECT_EQ(startedIn.toStdString(), (folder.path() / "bmp").string());
  StillPicture shown;
  ASSERT_TRUE(window->Picture().CopyTo(shown));

  // Written by the stills' thread.
  const auto file = folder.path() / "still.bmp";
  ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(file); }));
  QImage saved(QString::fromStdString(file.string()));
  ASSERT_FALSE(saved.isNull());
  EXPECT_EQ(saved.size(), QSize(shown.width, shown.height));
  // The saved file is the picture the window held when the command ran: at most a few pictures
  // later than `shown`; compare with the shown picture's size and that it is not blank.
  int distinct = 0;
  const QRgb first = saved.pixel(0, 0);
  for (int y = 0; y < saved.height(); y += 16)
    for (int x = 0; x < saved.width(); x += 16) distinct += saved.pixel(x, y) != first;
  EXPECT_GT(distinct, 10);

  // A name that already ends in .bmp is kept.
  window->chooseSnapshotFile = [&](const QString&) { return QString::fromStdString((folder.path() / "b.bmp").string()); };
  window->RunCommand(cmd::kSaveBmp);
  EXPECT_TRUE(WaitUntil([&] { return std::filesystem::exists(folder.path() / "b.bmp"); }));
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "b.bmp.bmp"));
}

// A paused player's picture is saved exactly as the window holds it.
TEST_F(PlayerWindowTest, SaveBmpOfAPausedPlayerEqualsTheHeldPicture) {
  OpenAndWaitForPicture(Recording("v2-h264", 400));
  window->RunCommand(cmd::kPause);
  ASSERT_TRUE(WaitForStillPicture(std::chrono::milliseconds(500)));
  StillPicture held;
  ASSERT_TRUE(window->Picture().CopyTo(held));
  window->chooseSnapshotFile = [&](const QString&) { return QString::fromStdString((folder.path() / "p").string()); };
  window->RunCommand(cmd::kSaveBmp);
  EXPECT_EQ(window->Player()->state(), PlayerState::Paused);
  ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(folder.path() / "p.bmp"); }));
  StillPicture after;
  ASSERT_TRUE(window->Picture().CopyTo(after));
  ASSERT_EQ(after.generation, held.generation) << "the paused player showed another picture";
  const auto expected = MakeSnapshotImage(held.yuy2.data(), held.yuy2.size(), held.width, held.height);
  ASSERT_TRUE(expected);
  QImage saved(QString::fromStdString((folder.path() / "p.bmp").string()));
  ASSERT_FALSE(saved.isNull());
  for (int y = 0; y < saved.height(); y += 7)
    for (int x = 0; x < saved.width(); x += 5) {
      const std::uint8_t* bgr = expected->pixels.data() + static_cast<std::size_t>(expected->height - 1 - y) *
                                                               expected->rowStride + x * 3;
      ASSERT_EQ(saved.pixel(x, y), qRgb(bgr[2], bgr[1], bgr[0])) << x << "," << y;
    }
}

TEST_F(PlayerWindowTest, PrintMakesOnePdfPageAndCancelPrintsNothing) {
  if (std::system("command -v pdfinfo > /dev/null 2>&1") != 0) GTEST_SKIP() << "poppler-utils is not installed";
  OpenAndWaitForPicture(Recording("v2-h264", 400));
  const auto pdf = folder.path() / "print.pdf";
  window->confirmPrint = [&](QPrinter& printer) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdf.string()));
    return false;  // cancelled
  };
  window->RunCommand(cmd::kPrint);
  ASSERT_TRUE(StillsWritten());
  EXPECT_FALSE(std::filesystem::exists(pdf));
  EXPECT_EQ(window->Player()->state(), PlayerState::Playing);
  window->confirmPrint = [&](QPrinter& printer) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdf.string()));
    return true;
  };
  window->RunCommand(cmd::kPrint);
  ASSERT_TRUE(StillsWritten());
  ASSERT_TRUE(std::filesystem::exists(pdf));
  const std::string info = (folder.path() / "info.txt").string();
  ASSERT_EQ(std::system(("pdfinfo '" + pdf.string() + "' > '" + info + "'").c_str()), 0);
  std::ifstream in(info);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("\nPages:"), std::string::npos) << text;
  std::smatch pages;
  ASSERT_TRUE(std::regex_search(text, pages, std::regex("\nPages:\\s+(\\d+)\n"))) << text;
  EXPECT_EQ(pages[1].str(), "1");
  EXPECT_EQ(window->Player()->state(), PlayerState::Playing);
}

// The keys the player drops never reach its windows' widgets, and only those: a dialog of the
// program (the Open and Save dialogs) gets every key, so a path ending in ".dvr" is typed whole.
TEST_F(PlayerWindowTest, DroppedKeysReachNoSliderButEveryDialogGetsThem) {
  auto* slider = window->findChild<QSlider*>("volumeSlider");
  for (int key : {Qt::Key_Up, Qt::Key_Down}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(slider, &press);
    EXPECT_EQ(slider->value(), kVolumeStart) << key;
  }
  QFileDialog dialog(nullptr, "Open");
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.show();
  auto* name = dialog.findChild<QLineEdit*>();
  ASSERT_TRUE(name);
  name->setFocus();
  name->clear();
  for (QChar c : QString("x.dvr")) {
    QKeyEvent press(QEvent::KeyPress, QKeySequence(c.toUpper().unicode())[0].key(), Qt::NoModifier, QString(c));
    QApplication::sendEvent(name, &press);
  }
  EXPECT_EQ(name->text(), "x.dvr");
  QSpinBox spin;  // any other window: its arrows work
  spin.setRange(0, 10);
  spin.show();
  QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
  QApplication::sendEvent(&spin, &up);
  EXPECT_EQ(spin.value(), 1);

  const std::tuple<int, Qt::KeyboardModifiers, bool> keys[] = {
      {Qt::Key_A, Qt::NoModifier, true},      {Qt::Key_D, Qt::NoModifier, true},
      {Qt::Key_1, Qt::KeypadModifier, true},  {Qt::Key_4, Qt::KeypadModifier, true},
      {Qt::Key_1, Qt::NoModifier, false},     {Qt::Key_Left, Qt::NoModifier, false},
      {Qt::Key_Space, Qt::NoModifier, false}};
  for (const auto& [key, mods, dropped] : keys) EXPECT_EQ(DroppedKeysFilter::IsDropped(key, mods), dropped) << key;
}

TEST(RewindorCommandLine, OnePathQuotesAndOptions) {
  struct Case {
    QStringList args;
    QString path;
    bool error;
  };
  const Case cases[] = {
      {{"Rewindor"}, "", false},
      {{"Rewindor", "/r/a.dvr"}, "/r/a.dvr", false},
      {{"Rewindor", "\"/r/my file.dvr\""}, "/r/my file.dvr", false},
      {{"Rewindor", "\"/r/my", "file.dvr\""}, "/r/my file.dvr", false},
      {{"Rewindor", "/r/my", "file.dvr"}, "/r/my file.dvr", false},
      {{"Rewindor", "\"x\"y\""}, "x\"y", false},
      {{"Rewindor", "--screenshot", "/tmp/s.png", "--timeout", "5", "/r/a.dvr"}, "/r/a.dvr", false},
      {{"Rewindor", "--timeout", "soon"}, "", true},
      {{"Rewindor", "--bogus"}, "", true},
      {{"Rewindor", "--renderer", "painter", "a.dvr"}, "a.dvr", false},
  };
  for (const Case& c : cases) {
    const RewindorOptions o = ParseRewindorArguments(c.args);
    EXPECT_EQ(o.path, c.path) << c.args.join(' ').toStdString();
    EXPECT_EQ(!o.error.empty(), c.error) << c.args.join(' ').toStdString();
  }
}

TEST(RewindorSnapshotFolder, DvrnetRootOrTheDefaultDrive) {
  App();
  test::TestFolder folder;
  ::setenv("DVR_CONFIG_DIR", (folder.path() / "config").c_str(), 1);
  EXPECT_EQ(SnapshotFolder(), platform::DriveRoot('E') / "bmp");
  // The root is read as 35 characters at most.
  const std::string shortRoot = "/tmp/rw" + std::to_string(::getpid());
  const std::string longRoot = shortRoot + "/" + std::string(40, 'm');
  for (const auto& [root, expected] : {std::pair{shortRoot, shortRoot}, std::pair{longRoot, longRoot.substr(0, 35)}}) {
    std::ofstream ini(folder.path() / "config" / "dvrnet.ini");
    ini << "[PATH]\nroot=" << root << "\n";
    ini.close();
    EXPECT_EQ(SnapshotFolder(), std::filesystem::path(expected) / "bmp");
  }
  {
    std::ofstream ini(folder.path() / "config" / "dvrnet.ini");
    ini << "[PATH]\nroot=D:\\\n";
  }
  EXPECT_EQ(SnapshotFolder(), platform::DriveRoot('D') / "bmp");
}

}  // namespace
}  // namespace dvr::player
