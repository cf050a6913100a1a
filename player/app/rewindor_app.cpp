/*
 * Starts the Rewindor player. It parses the arguments, optionally registers the .dvr association,
 * and then runs a RewindorSession for the event loop. The session owns the sound ring, the sound
 * output, the window and the quit-signal hook. In screenshot mode it polls every 200 ms until a
 * picture from the file is laid out, saves the window, and ends through the same Exit command that
 * menus and signals use. The exit code is the session's result when it is nonzero, and otherwise
 * the event loop's.
 */
#include "player/app/rewindor_app.h"

#include "decoding/avlog/av_log_route.h"
#include "platform/gui/gui_start.h"

#include <QApplication>
#include <QPainter>
#include <QStatusBar>
#include <cstdio>

#include "display/notice_box.h"
#include "platform/ini_file.h"
#include "platform/paths.h"
#include "player/app/dvr_association.h"

namespace dvr::player {

RewindorOptions ParseRewindorArguments(const QStringList& arguments) {
  RewindorOptions o;
  QStringList rest;
  // Argument 0 is the program and is skipped. An option that expects a value but is the last word
  // gets no value and falls through to the branches below.
  for (int i = 1; i < arguments.size(); ++i) {
    const QString& a = arguments[i];
    const bool hasValue = i + 1 < arguments.size();
    if (a == "--screenshot" && hasValue) {
      o.screenshot = arguments[++i];
    } else if (a == "--timeout" && hasValue) {
      bool ok = false;
      o.timeoutSeconds = arguments[++i].toInt(&ok);
      // Only a positive integer is accepted. Each error replaces any earlier one, so only the last
      // is reported.
      if (!ok || o.timeoutSeconds <= 0) o.error = "--timeout needs a number of seconds";
    } else if (a == "--renderer" && hasValue) {
      const QString kind = arguments[++i];
      if (kind == "opengl") o.renderer = RendererKind::OpenGl;
      else if (kind == "painter") o.renderer = RendererKind::Painter;
      else o.error = "--renderer is opengl or painter";
    } else if (a == "--no-associate") {
      o.associate = false;
    } else if (a.startsWith("--") && rest.isEmpty()) {
      o.error = "unknown option " + a.toStdString();
    } else {
      rest << a;
    }
  }
  QString path = rest.join(' ');
  // Joins the plain words with spaces and strips the first and last character when the path starts
  // with a quote. Example: the words `"my` and `clip.dvr"` join to `"my clip.dvr"` and become `my
  // clip.dvr`.
  if (path.startsWith('"')) path = path.mid(1, path.size() - 2);
  o.path = path;
  return o;
}

std::filesystem::path SnapshotFolder() {
  const platform::IniFile ini(platform::ConfigFilePath("dvrnet.ini"));
  const std::string root = ini.GetString("PATH", "root", "E:\\", 36);
  // Falls back to the root of drive E when the value cannot be turned into a local path or turns
  // out empty. A relative path is placed under the data directory, and the `bmp` folder is added
  // at the end.
  std::optional<std::filesystem::path> local = platform::LocalPathFromWindows(root);
  if (!local || local->empty()) local = platform::DriveRoot('E');
  if (local->is_relative()) local = platform::DataDir() / *local;
  return *local / "bmp";
}

RendererKind ChooseRenderer(const OpenGlInfo& gl) {
  return ChooseDrawing(gl).openGl ? RendererKind::OpenGl : RendererKind::Painter;
}

RendererKind DefaultRenderer() { return ChooseRenderer(ProbeOpenGl()); }

RewindorSession::RewindorSession(const RewindorOptions& options) : options_(options) {
  // Missing sound is not fatal: SoundOutput is still built over the ring, and the user is told
  // once below.
  const bool sound = ring_.Open();
  if (!sound) std::fprintf(stderr, "Rewindor: Wave Out Open failed (%s); no sound\n", ring_.LastError().c_str());
  audio_ = std::make_unique<SoundOutput>(ring_);

  PlayerWindowSetup setup;
  setup.audio = audio_.get();
  setup.renderer = options_.renderer.value_or(DefaultRenderer());
  setup.clipFolder = std::filesystem::current_path();
  setup.snapshotFolder = SnapshotFolder();
  window_ = std::make_unique<PlayerWindow>(setup);
  window_->show();
  if (!sound) {
    // Told once a start; the box waits for nobody, so the player (and the demo) goes on under it.
    ShowNoticeBox(window_.get(), "Wave Out Open failed", "waveOutMessage");
  }
  if (!options_.path.isEmpty())
    QTimer::singleShot(0, window_.get(), [this] { window_->OpenFileByPath(options_.path); });
  // A quit signal runs the same Exit command as the menu.
  quitSignals_ = std::make_unique<QuitSignals>([this](int) { window_->RunCommand(cmd::kExit); });
  if (!options_.screenshot.isEmpty()) {
    elapsed_.start();
    QObject::connect(&poll_, &QTimer::timeout, window_.get(), [this] { PollScreenshot(); });
    poll_.start(200);
  }
}

RewindorSession::~RewindorSession() {
  // Polling stops and the signal handlers go before the window does, so no timer or signal
  // callback reaches a destroyed window. The sound ring closes last.
  poll_.stop();
  quitSignals_.reset();
  window_.reset();  // joins the retired players: a clip in progress is finalised
  ring_.Close();
}

void RewindorSession::PollScreenshot() {
  PlayerWindow* window = window_.get();
  // Ready once the picture on screen is one that came from the file and the window has taken the
  // layout for its size (the window system resizes it a moment later).
  const QRect picture(window->Renderer()->mapTo(window, QPoint(0, 0)), window->Renderer()->size());
  // The screenshot waits until both the renderer's rectangle and the status bar fit inside the
  // window's rectangle.
  const bool laidOut = window->rect().contains(picture) && window->rect().contains(window->statusBar()->geometry());
  if (window->Renderer()->shown().HasPicture() && laidOut) {
    poll_.stop();
    QWidget* shown = window->Renderer()->surface();
    QImage shot;
    // For an OpenGL surface, the frame is read from its framebuffer and painted over the window
    // grab at the renderer's offset.
    if (auto* gl = qobject_cast<QOpenGLWidget*>(shown)) {
      const QImage frame = gl->grabFramebuffer();
      shot = window->grab().toImage();
      QPainter p(&shot);
      p.drawImage(window->Renderer()->mapTo(window, QPoint(0, 0)), frame);
    } else {
      shot = window->grab().toImage();
    }
    if (!shot.save(options_.screenshot)) {
      std::fprintf(stderr, "Rewindor: %s cannot be written\n", qPrintable(options_.screenshot));
      result_ = 1;
    } else {
      std::printf("%s\n", qPrintable(options_.screenshot));
      std::fflush(stdout);
    }
    window->RunCommand(cmd::kExit);
  } else if (elapsed_.elapsed() > options_.timeoutSeconds * 1000LL) {
    poll_.stop();
    std::fprintf(stderr, "Rewindor: no picture within %d s; no screenshot (%s)\n", options_.timeoutSeconds,
                 qPrintable(window->LastMessage()));
    result_ = 2;
    window->RunCommand(cmd::kExit);
  }
}

namespace {

// Handed to RunGuiProgram along with the program's name.
constexpr const char* kUsage =
    "usage: Rewindor [--screenshot FILE] [--timeout SECONDS] [--renderer opengl|painter] [--no-associate] "
    "[FILE.dvr]\n"
    "The local player: plays a recording.\n"
    "  --screenshot FILE    save the window as FILE once it shows the file's pictures, then end\n"
    "  --timeout SECONDS    end after SECONDS\n"
    "  --renderer KIND      draw pictures with OpenGL or the painter\n"
    "  --no-associate       do not register Rewindor for .dvr files\n"
    "Exit codes: 0 ended; 1 the display cannot be opened or a screenshot failed; 2 an argument is wrong.\n";

}  // namespace

int RunRewindor(int argc, char** argv) {
  return platform::RunGuiProgram(argc, argv, "Rewindor", kUsage, [](QApplication& app) { return RunRewindor(app); });
}

int RunRewindor(QApplication& app) {
  QApplication::setApplicationName("Rewindor");
  InstallAvLogRoute();
  const RewindorOptions options = ParseRewindorArguments(QApplication::arguments());
  if (!options.error.empty()) {
    std::fprintf(stderr,
                 "Rewindor: %s (usage: Rewindor [--screenshot FILE] [--timeout SECONDS] "
                 "[--renderer opengl|painter] [--no-associate] [FILE.dvr])\n",
                 options.error.c_str());
    // A bad argument ends the program with code 2 before any window is made.
    return 2;
  }

  if (options.associate) {
    const std::filesystem::path program = QApplication::applicationFilePath().toStdString();
    if (!program.empty()) {
      const AssociationResult r = RegisterDvrAssociation(XdgPlacesFromEnvironment(), program, true);
      // A failed registration is only reported; the player still starts.
      if (r.error) std::fprintf(stderr, "Rewindor: the .dvr association was not written: %s\n", r.error->c_str());
    }
  }

  RewindorSession session(options);
  const int loop = app.exec();
  // Example: a screenshot that could not be saved sets result 1, and that wins over the loop's 0.
  return session.result() ? session.result() : loop;
}

}  // namespace dvr::player
