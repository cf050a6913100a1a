#include "viewer/protocol/client_id.h"

#include <cerrno>
#include <cstdlib>

#include "platform/ini_file.h"

namespace dvr {

std::optional<uint16_t> ParseClientId(const std::string& text) {
  if (text.empty() || text[0] == '-' || text[0] == '+') return std::nullopt;
  errno = 0;
  char* end = nullptr;
  unsigned long value = std::strtoul(text.c_str(), &end, 0);
  if (errno != 0 || end == text.c_str() || *end != '\0' || value > 0xFFFF) return std::nullopt;
  return static_cast<uint16_t>(value);
}

uint16_t ClientIdSetting(const platform::IniFile& settings) {
  std::string text = settings.GetString(kClientIdSection, kClientIdKey, "");
  return ParseClientId(text).value_or(kDefaultClientId);
}

}  // namespace dvr
