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

// Where a root install expects the service program and the engine, and the service account's home.
inline constexpr std::string_view kSystemProgramFolder = "/opt/dvr";
inline constexpr std::string_view kServiceHome = "/var/lib/dvr";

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
    // The account the service runs under; created as a system account when it is missing.
    std::string serviceUser;
    // The home folder a created service account gets.
    std::filesystem::path serviceHome;
    // The useradd program that creates the service account, run directly.
    std::filesystem::path useradd;

    // Defaults and overrides from `env`; `programPath` is the running program (for the medium).
    // The program folder and the config folder come from the shared paths module (DVR_INSTALL_DIR,
    // DVR_CONFIG_DIR and the drive map, read from the process environment).
    // With `systemInstall` (a root run) the service's programs default to the system program folder
    // kSystemProgramFolder, which a system account can reach, instead of the program folder.
    static InstallerSettings FromEnvironment(const EnvLookup& env,
                                             const std::filesystem::path& programPath,
                                             bool systemInstall = false);
    // The same for the running process (a system install when it runs as root).
    static InstallerSettings FromProcess();
};

// The setup medium named on the setup program's command line ("--medium PATH" or "--medium=PATH"),
// which wins over DVR_SETUP_MEDIUM and the program's folder.
std::optional<std::filesystem::path> MediumOption(int argc, const char* const* argv);

// The running program's own path (from /proc/self/exe), empty when it cannot be read.
std::filesystem::path RunningProgramPath();

}  // namespace dvr::installer
