// The viewer program's start-up and shutdown in one object. Start-up, in order: the video area
// from the screen size, the config folder and the settings, the decoder layer, the sound (ring and
// decoder), the main window, the default site, the event loop. Shutdown runs the other way: every
// live channel is stopped and joined with the window, then the sound closes and the decoders go.
#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <string>

#include "decoding/audio/audio_out_ring.h"
#include "decoding/audio/sound_output.h"
#include "viewer/app/settings/viewer_settings.h"
#include "viewer/app/window/main_window.h"

class QApplication;

namespace dvr::viewer {

struct ViewerCommandLine {
  std::string screenshot;  // save a picture of the window once every started pane shows pictures
  int timeoutSeconds = 30;  // with a screenshot: give up (exit code 2) after this long
  int audioPane = -1;       // the pane whose sound plays at start, -1 none
  bool ok = true;
  std::string error;
};
ViewerCommandLine ParseViewerCommandLine(const QStringList& arguments);

class ViewerApp {
 public:
  explicit ViewerApp(ViewerCommandLine commandLine = {});
  ~ViewerApp();

  // The whole program after QApplication exists. Returns the exit code: 0 after an ordinary exit,
  // non-zero (with a line on stderr) when start-up fails.
  int Run(QApplication& app);

  MainWindow* Window() const { return window_.get(); }

 private:
  bool SaveScreenshotWhenReady();
  void Shutdown();

  ViewerCommandLine commandLine_;
  std::unique_ptr<ViewerSettings> settings_;
  std::unique_ptr<AudioOutRing> ring_;
  std::unique_ptr<SoundOutput> sound_;
  std::unique_ptr<MainWindow> window_;
  bool decodingStarted_ = false;
};

}  // namespace dvr::viewer
