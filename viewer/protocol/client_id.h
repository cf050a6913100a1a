// The client identification value that every LoginRequest carries in its param field.
// Recorders only accept logins that carry the value they were set up with, so it is a setting
// shared with the recorder; this is its one default, used by the viewer and the simulator alike.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace dvr {

namespace platform {
class IniFile;
}

constexpr uint16_t kDefaultClientId = 0x5644;

// Parses a client identification setting: decimal, or hexadecimal with a 0x prefix, 0..65535.
std::optional<uint16_t> ParseClientId(const std::string& text);

// The setting as the viewer keeps it: [NETWORK] clientid of its settings file; a missing or
// unreadable value gives kDefaultClientId.
inline constexpr const char* kClientIdSection = "NETWORK";
inline constexpr const char* kClientIdKey = "clientid";
uint16_t ClientIdSetting(const platform::IniFile& settings);

}  // namespace dvr
