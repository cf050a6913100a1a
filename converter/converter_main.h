// The program flow of Remuxor: convert the one recording named on the command line, then tell the
// backup window. What the user is told goes out as lines on the message stream (stderr in the
// program).
#pragma once

#include <chrono>
#include <optional>
#include <ostream>
#include <string>

namespace dvr::converter {

struct ConverterOptions {
  // The backup window's socket; empty means the usual place (BackupWindowSocketPath()).
  std::optional<std::string> backup_socket;
  // How long the backup window may take to take and acknowledge the notice.
  std::chrono::milliseconds notice_timeout{10'000};
};

// Exit code 0 after a conversion (also when the backup window is missing); 1 when the argument is
// missing, the recording cannot be opened or the conversion fails.
int ConverterMain(int argc, const char* const* argv, std::ostream& messages, const ConverterOptions& options);

}  // namespace dvr::converter
