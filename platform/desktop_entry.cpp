/*
 * Builds and writes Freedesktop desktop entries from a DesktopEntry. DesktopEntryText quotes each
 * command argument with QuoteExecArgument, joins them with spaces and appends the optional field
 * code. It then passes the whole Exec value and the other fields through EscapeDesktopString, so
 * quoting always comes before string escaping. A control character in the command, name, comment
 * or folder makes the text function return nothing, and WriteDesktopEntry turns that into a
 * message. WriteDesktopEntry writes through WriteFileAtomically and then sets the mode explicitly.
 */
#include "platform/desktop_entry.h"

#include "platform/ini_file.h"

#include <sys/stat.h>

namespace dvr::installer {

namespace {

// True for any byte below 0x20 or equal to 0x7f. The byte is read as unsigned, so UTF-8 bytes
// above 0x7f never count. Newline and tab count too, so they are refused here even though
// EscapeDesktopString could escape them.
bool HasControlCharacter(std::string_view text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

// Characters that make an argument need quotes.
bool IsReserved(char c) {
    switch (c) {
        case ' ': case '\t': case '\n': case '"': case '\'': case '\\': case '>': case '<': case '~':
        case '|': case '&': case ';': case '$': case '*': case '?': case '#': case '(': case ')':
        case '`':
            return true;
        default:
            return false;
    }
}

}  // namespace

std::string EscapeDesktopString(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
    return out;
}

std::optional<std::string> QuoteExecArgument(std::string_view argument) {
    if (HasControlCharacter(argument)) return std::nullopt;
    // An empty argument is quoted so it still stands as one argument, written as two double
    // quotes. Any other argument is quoted as soon as one reserved character appears.
    bool quote = argument.empty();
    for (char c : argument) quote = quote || IsReserved(c);
    std::string out;
    if (quote) out += '"';
    for (char c : argument) {
        // '%' is doubled whether or not the argument is quoted, so the launcher does not read it
        // as a field code. Example: 50% becomes 50%%.
        if (c == '%') {
            out += "%%";
            continue;
        }
        // Outside quotes none of these four characters can appear, since each is reserved and
        // would have forced quoting. Example: the argument a b$c becomes "a b\$c".
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
        out += c;
    }
    if (quote) out += '"';
    return out;
}

std::optional<std::string> DesktopEntryText(const DesktopEntry& entry) {
    // An entry without a program has no Exec value and is refused.
    if (entry.command.empty()) return std::nullopt;
    std::string exec;
    for (const auto& argument : entry.command) {
        auto quoted = QuoteExecArgument(argument);
        if (!quoted) return std::nullopt;
        if (!exec.empty()) exec += ' ';
        exec += *quoted;
    }
    if (!entry.fieldCode.empty()) {
        // The field code must be exactly '%' plus one more character, such as %f. Any other length
        // or first character makes the whole entry unrepresentable.
        if (entry.fieldCode.size() != 2 || entry.fieldCode[0] != '%') return std::nullopt;
        exec += ' ' + entry.fieldCode;
    }
    const std::string folder = entry.workFolder.string();
    // The name, comment and folder are checked here because they never pass through
    // QuoteExecArgument, which checks the command.
    for (std::string_view field : {std::string_view(entry.name), std::string_view(entry.comment),
                                   std::string_view(folder)})
        if (HasControlCharacter(field)) return std::nullopt;

    std::string text = "[Desktop Entry]\nType=Application\nVersion=1.4\n";
    text += "Name=" + EscapeDesktopString(entry.name) + "\n";
    if (!entry.comment.empty()) text += "Comment=" + EscapeDesktopString(entry.comment) + "\n";
    // Escaping runs over the already quoted Exec value, so a backslash added by quoting is doubled
    // again: "a b\$c" is written as "a b\\$c".
    text += "Exec=" + EscapeDesktopString(exec) + "\n";
    if (!folder.empty()) text += "Path=" + EscapeDesktopString(folder) + "\n";
    if (!entry.categories.empty()) {
        text += "Categories=";
        // Every list item ends with ';', the last one included.
        for (const auto& category : entry.categories) text += EscapeDesktopString(category) + ";";
        text += "\n";
    }
    if (!entry.mimeTypes.empty()) {
        text += "MimeType=";
        for (const auto& type : entry.mimeTypes) text += EscapeDesktopString(type) + ";";
        text += "\n";
    }
    text += "Terminal=false\n";
    return text;
}

std::optional<std::string> WriteDesktopEntry(const DesktopEntry& entry, const std::filesystem::path& file,
                                             unsigned mode) {
    auto text = DesktopEntryText(entry);
    if (!text) return file.string() + ": a field holds characters a desktop entry cannot carry";
    if (!platform::WriteFileAtomically(file, *text)) return file.string() + ": cannot be written";
    // A replaced file keeps its old mode; the entry's kind decides it.
    if (chmod(file.c_str(), static_cast<mode_t>(mode)) != 0) return file.string() + ": cannot set its mode";
    return std::nullopt;
}

}  // namespace dvr::installer
