// Every system folder and program the installation actions and the start-up service touch, in one
// place. Each has a Linux default and an environment override, so tests (and unusual machines)
// point the whole installation at temporary roots without touching the real system.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace dvr::installer {

// Reads one environment variable; tests hand in a table instead of the process environment.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The real process environment (unset and empty variables both read as absent).
EnvLookup ProcessEnvironment();

struct InstallerSettings {
    // The program folder of the Windows installation ("C:\DVR"): where the file sets go.
    std::filesystem::path installRoot;
    // The folder that stands for the Windows folder: private-profile files and "Scratcho.exe".
    std::filesystem::path configDir;
    // The setup medium: the folder of the setup program unless given.
    std::filesystem::path medium;
    // Desktop shortcuts (the XDG desktop folder).
    std::filesystem::path desktopDir;
    // XDG data home: applications menu entries and menu directory entries.
    std::filesystem::path xdgDataHome;
    // XDG config home: the menu file that makes the "DVR" submenu.
    std::filesystem::path xdgConfigHome;
    // Autostart entries (the Run value).
    std::filesystem::path autostartDir;
    // Root of the sysfs tree in which capture cards are looked for.
    std::filesystem::path sysfsRoot;
    // Where driver packages are recorded as installed.
    std::filesystem::path driverStore;
    // Where the start-up service's systemd unit is written.
    std::filesystem::path unitDir;
    // The systemctl program, run directly (never through a shell).
    std::filesystem::path systemctl;
    // The start-up service program that the unit starts.
    std::filesystem::path serviceProgram;
    // The recording engine that the service starts.
    std::filesystem::path engineProgram;
    // The account the service runs under.
    std::string serviceUser;

    // Defaults and overrides from `env`; `programPath` is the running program (for the medium).
    // The program folder and the config folder come from the shared paths module (DVR_INSTALL_DIR,
    // DVR_CONFIG_DIR and the drive map, read from the process environment).
    static InstallerSettings FromEnvironment(const EnvLookup& env,
                                             const std::filesystem::path& programPath);
    // The same for the running process.
    static InstallerSettings FromProcess();
};

// The setup medium named on the setup program's command line ("--medium PATH" or "--medium=PATH"),
// which wins over DVR_SETUP_MEDIUM and the program's folder.
std::optional<std::filesystem::path> MediumOption(int argc, const char* const* argv);

// The running program's own path (from /proc/self/exe), empty when it cannot be read.
std::filesystem::path RunningProgramPath();

}  // namespace dvr::installer
