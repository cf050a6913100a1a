// Writing a small text file in one step: the text goes to a temporary file beside the target, which
// then takes the target's name, so a crash never leaves half a file behind.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace dvr::installer {

// Writes `text` to `file`, replacing an existing file. Returns the reason on failure.
std::optional<std::string> WriteFileReplacing(const std::filesystem::path& file, std::string_view text,
                                              unsigned mode = 0644);

// Writes `text` to `file` only when no such file exists; an existing file is left exactly as it is
// and reported as the failure "exists". Returns the reason on failure.
std::optional<std::string> WriteFileNew(const std::filesystem::path& file, std::string_view text,
                                        unsigned mode = 0644);

}  // namespace dvr::installer
