#include "converter/message_box.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

extern char** environ;

namespace dvr::converter {
namespace {

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

std::string MessageLine(const std::string& caption, const std::string& text) {
  return caption.empty() ? text : caption + ": " + text;
}

BoxEnvironment BoxEnvironment::OfProcess() {
  return {Variable("QT_QPA_PLATFORM"), Variable("DISPLAY"), Variable("WAYLAND_DISPLAY"),
          Variable(kMessageBoxLogVariable)};
}

bool MessageBoxesCanShow(const BoxEnvironment& e) {
  // The first platform Qt would try: the name before its options (':') or the next choice (';').
  const std::string platform = e.platform.substr(0, e.platform.find_first_of(":;"));
  if (platform == "offscreen" || platform == "minimal") return !e.box_log.empty();
  if (platform.empty()) return !e.display.empty() || !e.wayland_display.empty();
  if (platform == "xcb") return !e.display.empty();
  if (platform.rfind("wayland", 0) == 0) return !e.wayland_display.empty();
  return true;
}

void ShowMessageBox(const std::string& caption, const std::string& text) {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return;
  const std::string program = (self.parent_path() / kMessageBoxProgram).string();
  if (::access(program.c_str(), X_OK) != 0) return;

  // Its own session, standard streams on /dev/null: the box holds neither the caller's terminal nor
  // the pipes a caller reads Remuxor's messages from.
  posix_spawn_file_actions_t streams;
  posix_spawnattr_t attributes;
  if (posix_spawn_file_actions_init(&streams) != 0) return;
  if (posix_spawnattr_init(&attributes) != 0) {
    posix_spawn_file_actions_destroy(&streams);
    return;
  }
  for (int fd = 0; fd < 3; ++fd) posix_spawn_file_actions_addopen(&streams, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  const char* argv[] = {program.c_str(), caption.c_str(), text.c_str(), nullptr};
  pid_t box = 0;
  // Not waited for: the box outlives Remuxor, and init takes it over when Remuxor ends.
  (void)posix_spawn(&box, program.c_str(), &streams, &attributes, const_cast<char* const*>(argv), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&streams);
}

}  // namespace dvr::converter
