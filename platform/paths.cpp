/*
 * Finds each folder from an environment override, then a fallback, and maps drive-letter paths
 * onto folders through DriveRoot. DriveRoot reads drives.ini in ConfigDir on every call, and
 * InstallDir and LocalPathFromWindows both go through it, so they follow the same map and nothing
 * is cached.
 */
#include "platform/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/ini_file.h"

namespace dvr::platform {

namespace {

// A variable that is set but empty counts as unset, so DVR_CONFIG_DIR= falls through to the next
// choice.
std::optional<std::filesystem::path> Env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::filesystem::path(v);
}

std::filesystem::path Home() {
  if (auto h = Env("HOME")) return *h;
  // Without HOME, the password database's home folder for the user; without that, the system temp
  // folder.
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return std::filesystem::temp_directory_path();
}

char Upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

std::filesystem::path ConfigDir() {
  if (auto d = Env("DVR_CONFIG_DIR")) return *d;
  if (auto x = Env("XDG_CONFIG_HOME")) return *x / "dvr";
  return Home() / ".config" / "dvr";
}

std::filesystem::path DataDir() {
  if (auto d = Env("DVR_DATA_DIR")) return *d;
  if (auto x = Env("XDG_DATA_HOME")) return *x / "dvr";
  return Home() / ".local" / "share" / "dvr";
}

std::filesystem::path DriveMapPath() { return ConfigDir() / "drives.ini"; }

std::filesystem::path DriveRoot(char letter) {
  // The key is the upper-case letter, so 'c' and 'C' read the same [DRIVES] entry C.
  const std::string key(1, Upper(letter));
  std::string mapped = IniFile(DriveMapPath()).GetString("DRIVES", key, "");
  if (!mapped.empty()) return std::filesystem::path(mapped);
  return DataDir() / key;
}

std::filesystem::path InstallDir() {
  if (auto d = Env("DVR_INSTALL_DIR")) return *d;
  return DriveRoot('C') / "DVR";
}

std::filesystem::path ConfigFilePath(std::string_view fileName) { return ConfigDir() / std::string(fileName); }

std::optional<std::filesystem::path> LocalPathFromWindows(std::string_view w) {
  // Any path starting with two separators, of either kind in any mix, is taken as UNC and has no
  // local folder.
  if (w.size() >= 2 && (w[0] == '\\' || w[0] == '/') && (w[1] == '\\' || w[1] == '/')) return std::nullopt;
  const bool hasDrive = w.size() >= 2 && IsLetter(w[0]) && w[1] == ':';
  if (!hasDrive) {
    std::string s(w);
    for (char& c : s)
      if (c == '\\') c = '/';
    return std::filesystem::path(s);
  }
  // Walks the parts after "X:": "C:\DVR\..\x\.\y" keeps x and y, giving DriveRoot('C')/x/y; a ".."
  // at the root pops nothing, and "C:" alone gives the drive root.
  std::vector<std::string> parts;
  size_t pos = 2;
  while (pos <= w.size()) {
    size_t next = w.find_first_of("\\/", pos);
    if (next == std::string_view::npos) next = w.size();
    std::string_view part = w.substr(pos, next - pos);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.emplace_back(part);
    }
    pos = next + 1;
  }
  std::filesystem::path p = DriveRoot(w[0]);
  for (const auto& part : parts) p /= part;
  return p;
}

}  // namespace dvr::platform
