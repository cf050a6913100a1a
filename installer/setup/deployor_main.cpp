// Deployor, the installer.
#include "installer/setup/deployor_program.h"

#include <QApplication>

#include "platform/gui/gui_start.h"

namespace {

// Handed to RunGuiProgram with the program name. The exit codes it lists are the ones RunDeployor
// returns: 1 for a bad argument, otherwise the flow's code.
constexpr const char* kUsage =
    "usage: Deployor [--medium DIR] [--screenshot FILE]\n"
    "The installer: installs the recorder system or the network client from a setup medium.\n"
    "  --medium DIR        the setup medium (default: the folder Deployor runs from)\n"
    "  --screenshot FILE   save the first page as FILE, then end\n"
    "Exit codes: 0 installed; 1 not everything was installed, an argument is wrong or the display cannot be "
    "opened; 2 cancelled.\n";

}  // namespace

int main(int argc, char** argv) {
    return dvr::platform::RunGuiProgram(argc, argv, "Deployor", kUsage, [](QApplication& app) {
        QApplication::setApplicationName("Deployor");
        // An unknown argument is not reported here: ParseDeployorCommandLine marks it, and
        // RunDeployor prints it and returns 1.
        return dvr::setup::RunDeployor(app, dvr::setup::ParseDeployorCommandLine(QApplication::arguments()));
    });
}
