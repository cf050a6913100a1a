// Telvista, the remote viewer.
#include <QApplication>

#include "decoding/avlog/av_log_route.h"
#include "platform/gui/gui_start.h"
#include "viewer/app/viewer_app.h"

namespace {

// Usage text handed to RunGuiProgram together with the program name.
constexpr const char* kUsage =
    "usage: Telvista [--screenshot FILE] [--timeout SECONDS] [--audio-pane N]\n"
    "The remote viewer: live view, camera control, search and playback of the recorders of its sites.\n"
    "  --screenshot FILE   save the window as FILE once the panes show pictures, then end\n"
    "  --timeout SECONDS   end after SECONDS\n"
    "  --audio-pane N      play the sound of pane N\n"
    "Exit codes: 0 ended; 1 an argument is wrong or the display cannot be opened.\n";

}  // namespace

int main(int argc, char** argv) {
  // main returns whatever RunGuiProgram returns. The lambda receives the application object and
  // returns the result of viewer.Run.
  return dvr::platform::RunGuiProgram(argc, argv, "Telvista", kUsage, [](QApplication& app) {
    QApplication::setApplicationName("Telvista");
    // The log route is installed before the viewer is built and run.
    dvr::InstallAvLogRoute();
    dvr::viewer::ViewerApp viewer(dvr::viewer::ParseViewerCommandLine(QApplication::arguments()));
    return viewer.Run(app);
  });
}
