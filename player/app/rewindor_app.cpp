#include "player/app/rewindor_app.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPainter>
#include <QStatusBar>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "decoding/audio/audio_out_ring.h"
#include "platform/ini_file.h"
#include "platform/paths.h"
#include "player/app/dvr_association.h"
#include "player/app/player_window.h"

namespace dvr::player {

RewindorOptions ParseRewindorArguments(const QStringList& arguments) {
  RewindorOptions o;
  QStringList rest;
  for (int i = 1; i < arguments.size(); ++i) {
    const QString& a = arguments[i];
    const bool hasValue = i + 1 < arguments.size();
    if (a == "--screenshot" && hasValue) {
      o.screenshot = arguments[++i];
    } else if (a == "--timeout" && hasValue) {
      bool ok = false;
      o.timeoutSeconds = arguments[++i].toInt(&ok);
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
  if (path.startsWith('"')) path = path.mid(1, path.size() - 2);
  o.path = path;
  return o;
}

std::filesystem::path SnapshotFolder() {
  const platform::IniFile ini(platform::ConfigFilePath("dvrnet.ini"));
  const std::string root = ini.GetString("PATH", "root", "E:\\", 36);
  std::optional<std::filesystem::path> local = platform::LocalPathFromWindows(root);
  if (!local || local->empty()) local = platform::DriveRoot('E');
  if (local->is_relative()) local = platform::DataDir() / *local;
  return *local / "bmp";
}

bool DroppedKeysFilter::IsDropped(int key, Qt::KeyboardModifiers modifiers) {
  if (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_A || key == Qt::Key_D) return true;
  return (modifiers & Qt::KeypadModifier) && (key == Qt::Key_1 || key == Qt::Key_4);
}

bool DroppedKeysFilter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
    const auto* k = static_cast<QKeyEvent*>(event);
    if (IsDropped(k->key(), k->modifiers())) return true;
  }
  return QObject::eventFilter(watched, event);
}

int RunRewindor(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Rewindor");
  const RewindorOptions options = ParseRewindorArguments(QApplication::arguments());
  if (!options.error.empty()) {
    std::fprintf(stderr,
                 "Rewindor: %s (usage: Rewindor [--screenshot FILE] [--timeout SECONDS] "
                 "[--renderer opengl|painter] [--no-associate] [FILE.dvr])\n",
                 options.error.c_str());
    return 2;
  }

  if (options.associate) {
    const std::filesystem::path program = QApplication::applicationFilePath().toStdString();
    if (!program.empty()) {
      const AssociationResult r = RegisterDvrAssociation(XdgPlacesFromEnvironment(), program, true);
      if (r.error) std::fprintf(stderr, "Rewindor: the .dvr association was not written: %s\n", r.error->c_str());
    }
  }

  AudioOutRing ring;
  if (!ring.Open()) std::fprintf(stderr, "Rewindor: Wave Out Open failed (%s); no sound\n", ring.LastError().c_str());
  PlayerAudio audio(ring);

  DroppedKeysFilter keys;
  app.installEventFilter(&keys);

  PlayerWindowSetup setup;
  setup.audio = &audio;
  setup.renderer = options.renderer.value_or(GlPictureSurface::Available() ? RendererKind::OpenGl : RendererKind::Painter);
  setup.clipFolder = std::filesystem::current_path();
  setup.snapshotFolder = SnapshotFolder();
  auto window = std::make_unique<PlayerWindow>(setup);
  window->show();
  if (!options.path.isEmpty()) QTimer::singleShot(0, window.get(), [&] { window->OpenFileByPath(options.path); });

  int result = 0;
  QTimer poll;
  QElapsedTimer elapsed;
  if (!options.screenshot.isEmpty()) {
    elapsed.start();
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
      // Ready once the picture on screen is one that came from the file and the window has
      // taken the layout for its size (the window system resizes it a moment later).
      const QRect picture(window->Renderer()->mapTo(window.get(), QPoint(0, 0)), window->Renderer()->size());
      const bool laidOut = window->rect().contains(picture) && window->rect().contains(window->statusBar()->geometry());
      if (window->Renderer()->shown().HasPicture() && laidOut) {
        QWidget* shown = window->Renderer()->surface();
        QImage shot;
        if (auto* gl = qobject_cast<QOpenGLWidget*>(shown)) {
          const QImage picture = gl->grabFramebuffer();
          shot = window->grab().toImage();
          QPainter p(&shot);
          p.drawImage(window->Renderer()->mapTo(window.get(), QPoint(0, 0)), picture);
        } else {
          shot = window->grab().toImage();
        }
        if (!shot.save(options.screenshot)) {
          std::fprintf(stderr, "Rewindor: %s cannot be written\n", qPrintable(options.screenshot));
          result = 1;
        } else {
          std::printf("%s\n", qPrintable(options.screenshot));
          std::fflush(stdout);
        }
        window->RunCommand(cmd::kExit);
      } else if (elapsed.elapsed() > options.timeoutSeconds * 1000LL) {
        std::fprintf(stderr, "Rewindor: no picture within %d s; no screenshot (%s)\n", options.timeoutSeconds,
                     qPrintable(window->LastMessage()));
        result = 2;
        window->RunCommand(cmd::kExit);
      }
    });
    poll.start(200);
  }
  const int loop = app.exec();
  window.reset();
  return result ? result : loop;
}

}  // namespace dvr::player
