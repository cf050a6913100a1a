#include "viewer/app/viewer_app.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QOpenGLWidget>
#include <QPainter>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <filesystem>

#include "decoding/decoder_registry.h"
#include "display/notice_box.h"
#include "platform/exit_signals.h"
#include "platform/paths.h"
#include "viewer/app/panes/pane_grid.h"
#include "viewer/app/window/video_geometry.h"

namespace dvr::viewer {

ViewerCommandLine ParseViewerCommandLine(const QStringList& arguments) {
  ViewerCommandLine c;
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString a = arguments[i];
    const bool hasValue = i + 1 < arguments.size();
    bool number = true;
    if (a == "--screenshot" && hasValue) {
      c.screenshot = arguments[++i].toStdString();
    } else if (a == "--timeout" && hasValue) {
      c.timeoutSeconds = arguments[++i].toInt(&number);
    } else if (a == "--audio-pane" && hasValue) {
      c.audioPane = arguments[++i].toInt(&number) - 1;
    } else {
      c.ok = false;
      c.error = "unknown argument " + a.toStdString() +
                " (usage: Telvista [--screenshot FILE] [--timeout SECONDS] [--audio-pane N])";
      return c;
    }
    if (!number) {
      c.ok = false;
      c.error = a.toStdString() + " takes a number";
      return c;
    }
  }
  return c;
}

ViewerApp::ViewerApp(ViewerCommandLine commandLine) : commandLine_(std::move(commandLine)) {}

ViewerApp::~ViewerApp() { Shutdown(); }

int ViewerApp::Run(QApplication& app) {
  auto fail = [](const std::string& why) {
    std::fprintf(stderr, "Telvista: %s\n", why.c_str());
    return 1;
  };
  if (!commandLine_.ok) return fail(commandLine_.error);

  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return fail("no screen to show the viewer on");
  // The screen less the desktop's panels: the window fills that and no more.
  const QRect free = screen->availableGeometry();
  const QSize size = free.size();
  const VideoAreaRect area = ComputeVideoArea(size.width(), size.height());

  std::error_code ec;
  const std::filesystem::path config = platform::ConfigDir();
  std::filesystem::create_directories(config, ec);
  if (ec || !std::filesystem::is_directory(config))
    return fail("cannot create the config folder " + config.string() + ": " + ec.message());
  settings_ = std::make_unique<ViewerSettings>();
  const StartupSettings startup = settings_->LoadStartupSettings();

  InitVideoDecoding();
  decodingStarted_ = true;

  ring_ = std::make_unique<AudioOutRing>();
  const bool sound = ring_->Open();
  if (!sound) std::fprintf(stderr, "Telvista: Wave Out Open failed (%s); no sound\n", ring_->LastError().c_str());
  sound_ = std::make_unique<SoundOutput>(*ring_);

  MainWindowOptions options;
  options.videoArea = area;
  options.screenWidth = size.width();
  options.screenHeight = size.height();
  options.sound = sound_.get();
  options.startup = startup;  // the panes' sources and the recorders' records
  window_ = std::make_unique<MainWindow>(*settings_, options);
  window_->DisplayState().audio_pane = commandLine_.audioPane;
  QObject::connect(window_.get(), &MainWindow::ExitRequested, &app, [&app] { app.quit(); }, Qt::QueuedConnection);
  // SIGTERM (logout, shutdown, systemctl stop), SIGINT and SIGHUP end the program the way the
  // Exit button does, so every recording and copy is finalised before the process goes.
  std::unique_ptr<QSocketNotifier> exitSignals;
  if (const int fd = platform::InstallExitSignalPipe(); fd >= 0) {
    exitSignals = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(exitSignals.get(), &QSocketNotifier::activated, &app, [this, fd] {
      if (platform::TakeExitSignal(fd) != 0 && window_) window_->Exit();
    });
  }
  window_->move(free.topLeft());
  window_->show();
  if (!sound) {
    // Told once a start; the box waits for nobody, so the viewer (and the demo) goes on under it.
    ShowNoticeBox(window_.get(), "Wave Out Open failed", "waveOutMessage");
  }

  // The default site connects once the window is up, without the operator login.
  QTimer::singleShot(0, window_.get(), [this] { window_->ConnectDefaultSite(); });

  int screenshotResult = 0;
  QTimer poll;
  QElapsedTimer clock;
  if (!commandLine_.screenshot.empty()) {
    clock.start();
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
      if (SaveScreenshotWhenReady()) {
        std::printf("%s\n", commandLine_.screenshot.c_str());
        std::fflush(stdout);
        app.quit();
      } else if (clock.elapsed() > commandLine_.timeoutSeconds * 1000LL) {
        std::fprintf(stderr, "Telvista: no pictures within %d s; no screenshot\n", commandLine_.timeoutSeconds);
        screenshotResult = 2;
        app.quit();
      }
    });
    poll.start(200);
  }

  const int loop = app.exec();
  poll.stop();
  Shutdown();
  return screenshotResult ? screenshotResult : loop;
}

bool ViewerApp::SaveScreenshotWhenReady() {
  MainWindow& w = *window_;
  w.Video()->TakeFreshPictures();
  int started = 0;
  for (int k = 0; k < kMaxPanes; ++k) {
    if (!w.LiveChannelAt(k)) continue;
    ++started;
    // A few seconds of pictures, so the screenshot shows whole pictures after a key frame.
    if (!w.Video()->Display().HasPicture(k) || w.LiveChannelAt(k)->PicturesShown() < 60) return false;
  }
  if (started == 0) return false;
  QImage shot = w.grab().toImage();
  // A window grab may take the OpenGL panes without what the painter drew over them: the pane
  // surface's own framebuffer goes over its place.
  if (auto* gl = qobject_cast<QOpenGLWidget*>(w.Video()->Surface())) {
    QPainter p(&shot);
    p.drawImage(w.Video()->mapTo(&w, QPoint(0, 0)), gl->grabFramebuffer());
  }
  return shot.save(QString::fromStdString(commandLine_.screenshot));
}

void ViewerApp::Shutdown() {
  // Players first: their threads use the sound and the decoders.
  if (window_) {
    window_->StopAllLiveChannels();
    window_.reset();
  }
  if (ring_) ring_->Close();
  sound_.reset();
  ring_.reset();
  if (decodingStarted_) {
    DestroyAllDecoders();
    decodingStarted_ = false;
  }
}

}  // namespace dvr::viewer
