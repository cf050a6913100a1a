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
  // The three messages ("Fail to open file!", "Convert MKV Fail!", "not find window") are also shown
  // as boxes (message_box.h); they are always written to the message stream.
  bool message_boxes = false;
};

// Exit codes of the program.
inline constexpr int kExitConverted = 0;  // converted (also when the backup window is missing)
inline constexpr int kExitFailed = 1;     // argument missing, recording unusable or conversion failed: no file
// The recording is damaged: the pictures before the damaged record are a complete Matroska file,
// the damage is reported, and the backup window is not told (the recording is not wholly backed up).
inline constexpr int kExitDamagedRecording = 2;

int ConverterMain(int argc, const char* const* argv, std::ostream& messages, const ConverterOptions& options);

}  // namespace dvr::converter
