// The Rewindor program around its window: command line, sound, the .dvr association, the drawing
// path, the snapshot folder, the quit signals, and a headless screenshot mode for the demo.
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "decoding/audio/audio_out_ring.h"
#include "display/opengl_probe.h"
#include "player/app/player_window.h"
#include "player/app/quit_signals.h"
#include "player/app/video_renderer.h"
#include "decoding/audio/sound_output.h"

class QApplication;

namespace dvr::player {

struct RewindorOptions {
  QString path;                       // the recording to play at start; empty: none
  QString screenshot;                 // save the window once it shows a picture, then quit
  int timeoutSeconds = 30;            // for the screenshot
  std::optional<RendererKind> renderer;  // forced drawing path
  bool associate = true;              // write the .dvr association
  std::string error;                  // a bad option: why
};

// "Rewindor [options] [PATH]": the path is one argument, or the rest of the command line joined
// by spaces when a launcher split an unquoted path; a path still in double quotes loses exactly
// its first and last character. Options: --screenshot FILE, --timeout SECONDS,
// --renderer opengl|painter, --no-associate.
RewindorOptions ParseRewindorArguments(const QStringList& arguments);

// Where the save dialog starts: dvrnet.ini [PATH] root (at most 35 characters, default drive
// E:) mapped to a local folder, then "bmp".
std::filesystem::path SnapshotFolder();

// The drawing path when none is forced: OpenGL when the display gives a context that graphics
// hardware draws with; QPainter without a context or with one that rasterises on the processor.
RendererKind ChooseRenderer(const OpenGlInfo& gl);
RendererKind DefaultRenderer();

// One run of Rewindor beside its QApplication: the sound (a failed open told once, in a box that
// waits for nobody), the window and its file, the quit signals (SIGTERM, SIGINT and SIGHUP end the
// run as Exit does, finishing a clip in progress) and the demo's screenshot.
class RewindorSession {
 public:
  explicit RewindorSession(const RewindorOptions& options);
  ~RewindorSession();
  PlayerWindow& window() { return *window_; }
  // The screenshot's outcome: 0 saved (or none asked for), 1 not written, 2 no picture in time.
  int result() const { return result_; }

 private:
  void PollScreenshot();

  RewindorOptions options_;
  AudioOutRing ring_;
  std::unique_ptr<SoundOutput> audio_;
  std::unique_ptr<PlayerWindow> window_;
  std::unique_ptr<QuitSignals> quitSignals_;
  QTimer poll_;
  QElapsedTimer elapsed_;
  int result_ = 0;
};

// The program: --help, the display check (platform/gui/gui_start.h), then RunRewindor(app).
int RunRewindor(int argc, char** argv);
int RunRewindor(QApplication& app);

}  // namespace dvr::player
