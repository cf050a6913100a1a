#include "viewer/protocol/client_id.h"


#include "platform/ini_file.h"

namespace dvr {

std::optional<uint16_t> ParseClientId(const std::string& text) {
  // Decimal digits, or 0x followed by hexadecimal digits; nothing else before or after (a
  // leading zero does not make the number octal).
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const size_t start = hex ? 2 : 0;
  if (text.size() <= start || text.size() - start > 8) return std::nullopt;
  uint32_t value = 0;
  for (size_t i = start; i < text.size(); ++i) {
    const char c = text[i];
    uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (hex && c >= 'a' && c <= 'f') {
      digit = static_cast<uint32_t>(c - 'a' + 10);
    } else if (hex && c >= 'A' && c <= 'F') {
      digit = static_cast<uint32_t>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    value = value * (hex ? 16 : 10) + digit;
  }
  if (value > 0xFFFF) return std::nullopt;
  return static_cast<uint16_t>(value);
}

uint16_t ClientIdSetting(const platform::IniFile& settings) {
  std::string text = settings.GetString(kClientIdSection, kClientIdKey, "");
  return ParseClientId(text).value_or(kDefaultClientId);
}

}  // namespace dvr
