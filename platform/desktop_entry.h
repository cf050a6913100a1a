// Freedesktop desktop entries: what shortcuts and the auto-start value of the installation become.
// The command is kept as an argument vector and quoted by the Desktop Entry rules, so whatever a path
// contains, the launcher runs exactly that program with exactly those arguments.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dvr::installer {

struct DesktopEntry {
    std::string name;                    // Name=
    std::string comment;                 // Comment= (left out when empty)
    std::vector<std::string> command;    // Exec=, program path first
    std::filesystem::path workFolder;    // Path= (left out when empty)
    std::vector<std::string> categories; // Categories= (left out when empty)
    std::string fieldCode;               // appended to Exec= as it stands ("%f": the file opened)
    std::vector<std::string> mimeTypes;  // MimeType= (left out when empty)
};

// Escapes a string value (backslash, newline, tab, carriage return).
std::string EscapeDesktopString(std::string_view value);

// One argument of an Exec= line before string escaping: quoted when it needs to be, with '"', '`',
// '$' and '\' escaped inside the quotes, and '%' doubled. Returns nothing for an argument that the
// format cannot carry (control characters).
std::optional<std::string> QuoteExecArgument(std::string_view argument);

// The whole text of the entry, or nothing when a field cannot be represented.
std::optional<std::string> DesktopEntryText(const DesktopEntry& entry);

// Writes the entry to `file` in one step, replacing an old one. Launchers on a desktop want the
// execute bit, menu and autostart entries do not. Returns the reason on failure.
std::optional<std::string> WriteDesktopEntry(const DesktopEntry& entry, const std::filesystem::path& file,
                                             unsigned mode = 0644);

}  // namespace dvr::installer
