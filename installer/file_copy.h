// Copying one file of a file set and giving it the fixed file time the recording engine's files
// carry. A copy replaces the target in one step (temporary file, then rename), so a running program
// can be replaced and a failed copy never leaves half a file behind.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace dvr::installer {

// Copies `source` over `target`. The target gets the normal permissions of an installed file
// (owner read-write, everyone read; execute bits as the source has them). Returns the reason on failure.
std::optional<std::string> CopyFileReplacing(const std::filesystem::path& source,
                                             const std::filesystem::path& target);

// The fixed moment of the installation: 2003-06-01 01:01, with the seconds of `now` and 1 ms (UTC).
std::chrono::system_clock::time_point FixedFileTime(std::chrono::system_clock::time_point now);

// Sets the access and modification time of an existing file to FixedFileTime(now). Linux keeps no
// creation time, so those two are all there is. Returns the reason on failure.
std::optional<std::string> SetFixedFileTime(const std::filesystem::path& file,
                                            std::chrono::system_clock::time_point now);

}  // namespace dvr::installer
