// The choice of the drive that holds the media folder "DVR_Media": the largest of C: to F:, and the
// texts the recording engine reads for it in dvr.ini.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace dvr::installer {

// Total size in bytes of the drive with this letter; nothing when the drive is missing or the query
// fails.
using DriveSizeQuery = std::function<std::optional<std::uint64_t>(char letter)>;

// C:, D:, E:, F: in this order; a drive replaces the choice only when it is strictly larger than the
// size chosen so far (so equal sizes keep the earlier letter, and a size of 0 or a failed query is
// never chosen). Nothing when no drive reports a size. The letter is upper case.
std::optional<char> ChooseMediaDrive(const DriveSizeQuery& sizeOf);

// The total size of the file system holding `folder` (statvfs); nothing when it is not a folder.
std::optional<std::uint64_t> FolderFileSystemSize(const std::filesystem::path& folder);

// PATH root0: seven characters, all '0' but the drive's upper-case letter at position letter - 'C'
// ("0D00000" for D:); a letter outside C: to F: gives seven zeros.
std::string MediaRoot0Value(char letter);

// PATH root: the media folder as the engine names it, lower-case drive root with a doubled
// backslash ("d:\\DVR_Media" for D:).
std::string MediaRootValue(char letter);

}  // namespace dvr::installer
