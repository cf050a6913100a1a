/*
 * Entry point of the service program. It loads the installer settings from the process and picks a
 * mode by the first argument: none runs the service, -h or --help prints the usage, and -i or -d
 * installs or removes the unit.
 */
#include "service/service_program.h"

#include "installer/install_settings.h"
#include "service/service_control.h"
#include "service/service_run.h"

#include <cstdlib>
#include <iostream>
#include <string_view>

namespace dvr::service {

namespace {

constexpr const char* kUsage =
    "usage: Startwarden [-i | -d]\n"
    "Starts the recording engine when the system starts, as the service PressorService.\n"
    "  -i   install the service (as root)\n"
    "  -d   stop and remove the service (as root)\n"
    "Without an argument it serves as that service when the service manager starts it.\n"
    "Exit codes: 0 done, or nothing to do; 1 the service could not be installed, removed or started.\n";

}  // namespace

int ServiceProgramMain(int argc, char** argv) {
    const auto settings = installer::InstallerSettings::FromProcess();
    if (argc <= 1) {
        const char* notify = std::getenv("NOTIFY_SOCKET");
        // Started by hand, there is nothing to serve: say what the program is for.
        if (notify == nullptr || *notify == '\0') std::cerr << kUsage;
        return RunService(settings.engineProgram, std::cerr);
    }
    const std::string_view option = argv[1];
    if (option == "--help" || option == "-h") {
        std::cout << kUsage;
        return 0;
    }
    if (option == "-i") return InstallService(settings, std::cerr);
    if (option == "-d") return RemoveService(settings, std::cerr);
    // Any other argument exits with 0 and does nothing.
    return 0;
}

}  // namespace dvr::service
