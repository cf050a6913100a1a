// Creating files so that no write follows a link or opens something that is not a new regular
// file: a name planted in a shared folder (a symbolic link to another file, a FIFO) is never
// opened, so the program never overwrites a file it did not create and never blocks in open().
// And the reasons a write fails, in the words a user reads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "platform/unique_fd.h"

namespace dvr::platform {

// What a failed file call met ("no space left on the device", "permission denied"), in lower
// case; a file that reached its size limit counts as a full disk.
std::string SystemErrorText(int err);

// Creates `path` as a new regular file for writing; never opens an existing name (a link, a FIFO,
// a file): errno is EEXIST then. The descriptor is invalid on failure, with errno set.
UniqueFd CreateNewFile(const std::filesystem::path& path, unsigned mode = 0644);

// Replaces `path` with `bytes`: they go to a temporary file created beside it with CreateNewFile
// ("NAME.part", or "NAME.part-2" ... when that name is taken), synced, then renamed over `path`.
// A link at `path` itself is replaced, never followed. The new file keeps the mode of the regular
// file it replaces, else 0644. Returns the reason on failure (nothing is left behind then).
std::optional<std::string> ReplaceFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace dvr::platform
