// Writing a file that must not replace an existing one (the service's unit): the text goes to a
// temporary file beside the target, which then takes the target's name only when that name is free,
// so an existing file is never touched and a crash never leaves half a file behind.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace dvr::installer {

// Writes `text` to `file` only when no such file exists; an existing file is left exactly as it is
// and reported as "<file>: exists". Returns the reason on failure.
std::optional<std::string> WriteFileNew(const std::filesystem::path& file, std::string_view text,
                                        unsigned mode = 0644);

}  // namespace dvr::installer
