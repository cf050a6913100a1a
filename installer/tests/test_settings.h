// Settings whose every folder lies inside one temporary tree, and a fake setup medium.
#pragma once

#include "installer/file_sets.h"
#include "installer/install_settings.h"
#include "installer/tests/test_files.h"

#include <algorithm>
#include <string>

namespace dvr::installer::test {

inline InstallerSettings SettingsIn(const TempTree& t) {
    InstallerSettings s;
    s.installRoot = t / "drives/C/DVR";
    s.configDir = t / "config";
    s.medium = t / "medium";
    s.desktopDir = t / "home/Desktop";
    s.xdgDataHome = t / "home/.local/share";
    s.xdgConfigHome = t / "home/.config";
    s.autostartDir = t / "home/.config/autostart";
    s.sysfsRoot = t / "sys";
    s.driverStore = t / "store";
    s.unitDir = t / "units";
    s.systemctl = t / "bin/systemctl";
    s.serviceProgram = s.installRoot / "Startwarden";
    s.engineProgram = s.installRoot / "Pressor.exe";
    s.serviceUser = "dvr";
    return s;
}

// The medium path of a file-set entry.
inline std::filesystem::path MediumFile(const InstallerSettings& s, std::string_view relative) {
    std::string path(relative);
    std::replace(path.begin(), path.end(), '\\', '/');
    while (!path.empty() && path.front() == '/') path.erase(path.begin());
    return s.medium / path;
}

inline constexpr const char* kBaseDvrIni = "[TVFORMAT]\nformat=0\n[VIDEO]\nshowtype=9\n[ENGINE]\nchannels=16\n";

// Every file of every set on the medium, each holding its own medium path; programs are executable.
inline void MakeMedium(const InstallerSettings& s) {
    for (auto set : {RecorderFileSet(), NetworkClientFileSet(), CommonFileSet()}) {
        for (const auto& file : set) {
            std::string text = file.name == "dvr.ini" ? std::string(kBaseDvrIni) : "medium:" + std::string(file.source);
            bool program = file.name.ends_with(".exe");
            WriteText(MediumFile(s, file.source), text, program);
        }
    }
}

}  // namespace dvr::installer::test
