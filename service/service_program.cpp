#include "service/service_program.h"

#include "installer/install_settings.h"
#include "service/service_control.h"
#include "service/service_run.h"

#include <iostream>
#include <string_view>

namespace dvr::service {

int ServiceProgramMain(int argc, char** argv) {
    const auto settings = installer::InstallerSettings::FromProcess();
    if (argc <= 1) return RunService(settings.engineProgram, std::cerr);
    const std::string_view option = argv[1];
    if (option == "-i") return InstallService(settings, std::cerr);
    if (option == "-d") return RemoveService(settings, std::cerr);
    return 0;
}

}  // namespace dvr::service
