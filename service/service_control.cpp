#include "service/service_control.h"

#include "installer/atomic_file.h"
#include "installer/process_start.h"
#include "service/service_account.h"
#include "service/service_unit.h"

#include <ostream>
#include <system_error>
#include <utility>

namespace dvr::service {
namespace fs = std::filesystem;
using installer::InstallerSettings;

namespace {

constexpr std::string_view kProgram = "Startwarden: ";

// Runs systemctl with `args`; a failure is one line on `errors`.
bool Systemctl(const InstallerSettings& settings, std::initializer_list<std::string> args, std::ostream& errors) {
    std::vector<std::string> argv{settings.systemctl.string()};
    argv.insert(argv.end(), args);
    installer::RunResult run = installer::RunAndWait(argv);
    if (run.ok()) return true;
    std::string command;
    for (const auto& a : args) command += " " + a;
    errors << kProgram << "systemctl" << command << " failed: "
           << (run.ran ? "exit code " + std::to_string(run.exitCode) : run.error) << "\n";
    return false;
}

fs::path UnitPath(const InstallerSettings& settings) { return settings.unitDir / kUnitFileName; }

}  // namespace

int InstallService(const InstallerSettings& settings, std::ostream& errors) {
    UnitText unit = ServiceUnitText({settings.serviceProgram, settings.engineProgram, settings.serviceUser});
    if (!unit.error.empty()) {
        errors << kProgram << "cannot install " << kServiceName << ": " << unit.error << "\n";
        return 1;
    }
    auto refuse = [&](const std::string& reason) {
        errors << kProgram << "cannot install " << kServiceName << ": " << reason << "\n";
        return 1;
    };
    // The account first, so the permission check judges the account the unit will name.
    if (auto error = EnsureServiceAccount(settings)) return refuse(*error);
    // systemd starts the service program as that account, and the service starts the engine as it:
    // a unit whose account cannot reach either would be enabled but never run the engine.
    const std::pair<const char*, const fs::path*> programs[] = {{"service program", &settings.serviceProgram},
                                                                {"recording engine", &settings.engineProgram}};
    for (const auto& [what, program] : programs) {
        if (auto error = CheckUserCanExecute(*program, settings.serviceUser))
            return refuse(std::string("the ") + what + " " + program->string() + " cannot be run: " + *error);
    }
    const fs::path path = UnitPath(settings);
    if (auto error = installer::WriteFileNew(path, unit.text)) return refuse(*error);
    const std::string unitName(kUnitFileName);
    if (Systemctl(settings, {"daemon-reload"}, errors) && Systemctl(settings, {"enable", unitName}, errors)) return 0;
    // A failed install leaves nothing that could be started half-configured later.
    std::error_code ec;
    fs::remove(path, ec);
    Systemctl(settings, {"daemon-reload"}, errors);
    return 1;
}

int RemoveService(const InstallerSettings& settings, std::ostream& errors) {
    const fs::path path = UnitPath(settings);
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        errors << kProgram << kServiceName << " is not installed (" << path.string() << " not found)\n";
        return 1;
    }
    const std::string unitName(kUnitFileName);
    bool ok = Systemctl(settings, {"stop", unitName}, errors);
    ok = Systemctl(settings, {"disable", unitName}, errors) && ok;
    if (!fs::remove(path, ec)) {
        errors << kProgram << "cannot remove " << path.string() << ": " << ec.message() << "\n";
        ok = false;
    }
    ok = Systemctl(settings, {"daemon-reload"}, errors) && ok;
    return ok ? 0 : 1;
}

}  // namespace dvr::service
