#include "platform/alsa_log.h"

#include <alsa/asoundlib.h>

#include <mutex>

namespace dvr::platform {
namespace {

// The same failure is reported by the caller, with the library's reason (snd_strerror).
void DropAlsaLine(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

void InstallAlsaErrorHandler() {
  static std::once_flag installed;
  std::call_once(installed, [] { snd_lib_error_set_handler(&DropAlsaLine); });
}

}  // namespace dvr::platform
