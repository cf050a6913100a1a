/*
 * Builds the unit file text from a config and refuses input that could break a line or slip in a
 * setting. ServiceUnitText checks, in this order, that the program path is absolute, that
 * QuoteUnitWord can quote both paths and that IsPlainUserName accepts the user. Only then does it
 * assemble the text.
 */
#include "service/service_unit.h"

#include <cctype>

namespace dvr::service {

std::optional<std::string> QuoteUnitWord(std::string_view word, UnitWord kind) {
    std::string out = "\"";
    for (char c : word) {
        unsigned char u = static_cast<unsigned char>(c);
        // A control character such as a newline would end the line early, so no quoting can carry
        // it.
        if (u < 0x20 || u == 0x7f) return std::nullopt;
        if (c == '"' || c == '\\') {
            if (kind == UnitWord::Executable) return std::nullopt;
            out += '\\';
        }
        // For example, 100% becomes 100%% inside the quotes.
        if (c == '%') out += '%';
        out += c;
    }
    out += '"';
    return out;
}

bool IsPlainUserName(std::string_view user) {
    if (user.empty() || user.size() > 32) return false;
    bool digits = true;
    for (char c : user) digits = digits && std::isdigit(static_cast<unsigned char>(c));
    // An all-digit name is taken as a numeric id, so "1001" passes even though a digit may not
    // start a name.
    if (digits) return true;
    char first = user.front();
    if (!(std::isalpha(static_cast<unsigned char>(first)) || first == '_')) return false;
    for (char c : user) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.')) return false;
    }
    return true;
}

UnitText ServiceUnitText(const ServiceUnitConfig& config) {
    UnitText result;
    if (!config.serviceProgram.is_absolute()) {
        result.error = "the service program path is not absolute: " + config.serviceProgram.string();
        return result;
    }
    auto exec = QuoteUnitWord(config.serviceProgram.string(), UnitWord::Executable);
    // The engine path goes in as a value, so quotes and backslashes in it are escaped rather than
    // refused.
    auto environment = QuoteUnitWord("DVR_ENGINE_PROGRAM=" + config.engineProgram.string(), UnitWord::Value);
    if (!exec || !environment) {
        result.error = "a path holds characters a unit file cannot carry";
        return result;
    }
    if (!IsPlainUserName(config.user)) {
        result.error = "not a plain user name: " + config.user;
        return result;
    }
    result.text = "# " + std::string(kDisplayName) + "\n"
                  "[Unit]\n"
                  "Description=" + std::string(kDescription) + "\n"
                  "\n"
                  "[Service]\n"
                  "Type=notify\n"
                  "ExecStart=" + *exec + "\n"
                  "Environment=" + *environment + "\n"
                  "User=" + config.user + "\n"
                  "KillMode=process\n"
                  "\n"
                  "[Install]\n"
                  "WantedBy=multi-user.target\n";
    return result;
}

}  // namespace dvr::service
