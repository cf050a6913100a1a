// The systemd unit that stands for the Windows service "PressorService": started at boot, it runs
// the start-up service program, which starts the recording engine. KillMode=process lets a stop end
// only the service program, so the engine keeps running: the service only starts it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace dvr::service {

inline constexpr std::string_view kServiceName = "PressorService";
inline constexpr std::string_view kUnitFileName = "PressorService.service";
inline constexpr std::string_view kDisplayName = "Startwarden";
inline constexpr std::string_view kDescription = "load pressor.exe service";

struct ServiceUnitConfig {
    std::filesystem::path serviceProgram;  // ExecStart=
    std::filesystem::path engineProgram;   // handed to the service in its environment
    std::string user;                      // User=
};

enum class UnitWord {
    Executable,  // the program of ExecStart=: systemd refuses '"' and '\' in it
    Value,       // a quoted setting value such as Environment=: '"' and '\' are escaped
};

// One word of a unit file line in double quotes, '%' doubled so no specifier is expanded. Nothing
// for text the word cannot carry (control characters, or '"' and '\' in an executable).
std::optional<std::string> QuoteUnitWord(std::string_view word, UnitWord kind);

// Whether `user` can stand in User= as it is (a plain account name or number).
bool IsPlainUserName(std::string_view user);

// The unit file's text, or the reason it cannot be written.
struct UnitText {
    std::string text;
    std::string error;
};
UnitText ServiceUnitText(const ServiceUnitConfig& config);

}  // namespace dvr::service
