// Where the programs keep their files on Linux. Each place is a setting with a Linux default and
// an environment override, and every path the programs use comes from here:
//   config folder   DVR_CONFIG_DIR, else $XDG_CONFIG_HOME/dvr, else ~/.config/dvr
//                   (the "Windows folder" where the private-profile files live)
//   data folder     DVR_DATA_DIR, else $XDG_DATA_HOME/dvr, else ~/.local/share/dvr
//   drive X:        the folder drives.ini in the config folder maps it to ([DRIVES] X=/some/dir),
//                   else <data folder>/X
//   install folder  DVR_INSTALL_DIR, else where C:\DVR maps to
// Local Windows-style paths ("C:\DVR\ksv_video\...") become Linux paths through
// LocalPathFromWindows only. Paths on the recorder stay Windows strings and never pass here.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace dvr::platform {

std::filesystem::path ConfigDir();
std::filesystem::path DataDir();
std::filesystem::path InstallDir();
// The folder that stands for drive `letter` (either case).
std::filesystem::path DriveRoot(char letter);
// A private-profile file named without a folder ("zuvevave.ini", "dvrnet.ini").
std::filesystem::path ConfigFilePath(std::string_view fileName);
// drives.ini, the drive map.
std::filesystem::path DriveMapPath();

// "X:\a\b", "X:/a/b", "X:a" -> DriveRoot(X)/a/b; "." is dropped and ".." stops at the drive root,
// as on Windows. A path without a drive letter: relative ones ("vcr-....dvr") stay relative with
// '/' separators; rooted ones ("/home/...") are taken as Linux paths already. UNC paths
// ("\\server\share") have no local folder: nothing.
std::optional<std::filesystem::path> LocalPathFromWindows(std::string_view windowsPath);

}  // namespace dvr::platform
