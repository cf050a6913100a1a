/*
 * Picks the media drive from per-letter sizes and formats that drive as the two PATH texts of
 * dvr.ini.
 */
#include "installer/media_drive.h"

#include <cctype>
#include <sys/statvfs.h>

namespace dvr::installer {

std::optional<char> ChooseMediaDrive(const DriveSizeQuery& sizeOf) {
    std::optional<char> chosen;
    std::uint64_t chosenSize = 0;
    for (char letter : {'C', 'D', 'E', 'F'}) {
        std::optional<std::uint64_t> size = sizeOf(letter);
        // Because the search starts from 0 with a strict comparison, a drive reporting 0 bytes is
        // never chosen.
        if (!size || *size <= chosenSize) continue;
        chosen = letter;
        chosenSize = *size;
    }
    return chosen;
}

std::optional<std::uint64_t> FolderFileSystemSize(const std::filesystem::path& folder) {
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) return std::nullopt;
    struct statvfs st {};
    if (statvfs(folder.c_str(), &st) != 0) return std::nullopt;
    // This is the total size, f_blocks times f_frsize, not the free space. Both values are widened
    // to 64 bits before multiplying.
    return static_cast<std::uint64_t>(st.f_blocks) * static_cast<std::uint64_t>(st.f_frsize);
}

std::string MediaRoot0Value(char letter) {
    std::string value(7, '0');
    char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    // Example: 'f' is raised to 'F' and lands at index 3, giving "000F000".
    if (upper >= 'C' && upper <= 'F') value[static_cast<size_t>(upper - 'C')] = upper;
    return value;
}

std::string MediaRootValue(char letter) {
    std::string value(1, static_cast<char>(std::tolower(static_cast<unsigned char>(letter))));
    // The literal holds two backslash characters, so 'D' gives "d:", two backslashes, then
    // "DVR_Media".
    value += ":\\\\DVR_Media";
    return value;
}

}  // namespace dvr::installer
