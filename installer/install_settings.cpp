/*
 * Builds InstallerSettings from an environment lookup: the XDG homes, the desktop folder from
 * user-dirs.dirs and the installer's overrides, each with a fixed default. FromProcess feeds it
 * the real environment, the running program's path and whether the process runs as root.
 * MediumOption reads the medium from the command line, and the caller has to apply that over the
 * settings' medium itself.
 */
#include "installer/install_settings.h"

#include "platform/paths.h"

#include <cstdlib>
#include <fstream>
#include <system_error>
#include <unistd.h>

namespace dvr::installer {
namespace fs = std::filesystem;

EnvLookup ProcessEnvironment() {
    return [](std::string_view name) -> std::optional<std::string> {
        const char* value = std::getenv(std::string(name).c_str());
        // An empty variable reads as unset, so XDG_DATA_HOME="" still gives the default.
        if (value == nullptr || *value == '\0') return std::nullopt;
        return std::string(value);
    };
}

fs::path RunningProgramPath() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    // On failure the path is empty, which makes FromEnvironment fall back to "." for the medium.
    return ec ? fs::path() : self;
}

std::optional<fs::path> MediumOption(int argc, const char* const* argv) {
    constexpr std::string_view kOption = "--medium";
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // The spaced form needs a following argument: a trailing "--medium" is skipped and the
        // search goes on. The first usable occurrence wins.
        if (arg == kOption && i + 1 < argc) return fs::path(argv[i + 1]);
        // "--medium=" with nothing after it is not accepted, because the argument must be longer
        // than the option plus '='.
        if (arg.size() > kOption.size() + 1 && arg.substr(0, kOption.size()) == kOption && arg[kOption.size()] == '=')
            return fs::path(arg.substr(kOption.size() + 1));
    }
    return std::nullopt;
}

namespace {

fs::path HomeFolder(const EnvLookup& env) {
    if (auto home = env("HOME")) return *home;
    // Without HOME the defaults are built under "/", giving "/.local/share" for example.
    return "/";
}

// XDG_DESKTOP_DIR from user-dirs.dirs: a line XDG_DESKTOP_DIR="$HOME/Desktop" or an absolute path.
std::optional<fs::path> UserDirsDesktop(const fs::path& configHome, const fs::path& home) {
    // A missing or unreadable file yields no lines and so gives nothing.
    std::ifstream in(configHome / "user-dirs.dirs");
    std::string line;
    const std::string key = "XDG_DESKTOP_DIR=";
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) != 0) continue;
        std::string value = line.substr(key.size());
        // Only a value quoted at both ends is unquoted.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // "$HOME/Desktop" becomes home/Desktop and a bare "$HOME" gives the home folder itself.
        // Leading slashes are stripped because appending an absolute path would replace home.
        if (value.rfind("$HOME", 0) == 0) {
            std::string rest = value.substr(5);
            while (!rest.empty() && rest.front() == '/') rest.erase(rest.begin());
            return rest.empty() ? home : home / rest;
        }
        // A relative value matches neither form, and the scan continues with later lines.
        if (!value.empty() && value.front() == '/') return fs::path(value);
    }
    return std::nullopt;
}

fs::path Setting(const EnvLookup& env, std::string_view name, const fs::path& fallback) {
    if (auto value = env(name)) return fs::path(*value);
    return fallback;
}

}  // namespace

InstallerSettings InstallerSettings::FromEnvironment(const EnvLookup& env,
                                                     const fs::path& programPath, bool systemInstall) {
    InstallerSettings s;
    const fs::path home = HomeFolder(env);
    s.xdgDataHome = Setting(env, "XDG_DATA_HOME", home / ".local/share");
    s.xdgConfigHome = Setting(env, "XDG_CONFIG_HOME", home / ".config");

    // The program folder and the config folder are the shared paths module's, so every program of
    // the system agrees on them.
    s.installRoot = platform::InstallDir();
    s.configDir = platform::ConfigDir();

    fs::path mediumDefault = programPath.has_parent_path() ? programPath.parent_path() : fs::path(".");
    s.medium = Setting(env, "DVR_SETUP_MEDIUM", mediumDefault);

    // user-dirs.dirs is read from the already resolved config home, so XDG_CONFIG_HOME also moves
    // where the desktop is looked up; DVR_DESKTOP_DIR still wins over both.
    fs::path desktop = UserDirsDesktop(s.xdgConfigHome, home).value_or(home / "Desktop");
    s.desktopDir = Setting(env, "DVR_DESKTOP_DIR", desktop);
    s.autostartDir = Setting(env, "DVR_AUTOSTART_DIR", s.xdgConfigHome / "autostart");
    s.sysfsRoot = Setting(env, "DVR_SYSFS_ROOT", "/sys");
    s.driverStore = Setting(env, "DVR_DRIVER_STORE", s.xdgDataHome / "dvr" / "driver-store");
    s.unitDir = Setting(env, "DVR_UNIT_DIR", "/etc/systemd/system");
    s.systemctl = Setting(env, "DVR_SYSTEMCTL", "/usr/bin/systemctl");
    // A root run installs the system's service: its account cannot reach a program under root's home.
    const fs::path serviceFolder = systemInstall ? fs::path(kSystemProgramFolder) : s.installRoot;
    s.serviceProgram = Setting(env, "DVR_SERVICE_PROGRAM", serviceFolder / "Startwarden");
    s.engineProgram = Setting(env, "DVR_ENGINE_PROGRAM", serviceFolder / "Pressor.exe");
    // Through ProcessEnvironment, an empty DVR_SERVICE_USER counts as unset and gives "dvr".
    s.serviceUser = env("DVR_SERVICE_USER").value_or("dvr");
    s.serviceHome = Setting(env, "DVR_SERVICE_HOME", fs::path(kServiceHome));
    s.useradd = Setting(env, "DVR_USERADD", "/usr/sbin/useradd");
    return s;
}

InstallerSettings InstallerSettings::FromProcess() {
    // geteuid checks the effective user, so a run under sudo counts as a system install.
    return FromEnvironment(ProcessEnvironment(), RunningProgramPath(), geteuid() == 0);
}

}  // namespace dvr::installer
