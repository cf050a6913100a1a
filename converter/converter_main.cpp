#include "converter/converter_main.h"

#include <iostream>
#include <string_view>

#include "converter/backup_notice.h"
#include "converter/message_box.h"
#include "converter/mkv_converter.h"
#include "converter/output_path.h"

namespace dvr::converter {
namespace {

constexpr const char* kProgram = "Remuxor";
// The boxes' caption as operators know it, spelling included; keep it as it is.
constexpr const char* kWarningCaption = "Warining";

// One message: always a line on the message stream, and a box where one can be shown.
void MessageBox(std::ostream& messages, const ConverterOptions& options, const std::string& text,
                const std::string& caption) {
  messages << MessageLine(caption, text) << '\n';
  if (options.message_boxes) ShowMessageBox(caption, text);
}

void Detail(std::ostream& messages, const std::string& text) { messages << kProgram << ": " << text << '\n'; }

void Usage(std::ostream& out) {
  out << "usage: " << kProgram << " RECORDING.dvr\n"
      << "Writes the recording's pictures as RECORDING.mkv beside it, then tells the backup window.\n"
      << "Exit codes: " << kExitConverted << " converted; " << kExitFailed
      << " not converted (no file written): not a recording, no pictures, or the file could not be written; "
      << kExitDamagedRecording
      << " the recording is damaged: the pictures before the damaged record were converted, the backup "
         "window is not told.\n";
}

}  // namespace

int ConverterMain(int argc, const char* const* argv, std::ostream& messages, const ConverterOptions& options) {
  if (argc < 2 || argv[1] == nullptr || argv[1][0] == '\0') {
    Usage(messages);
    return kExitFailed;
  }
  // A recording named like an option is given as ./--help.
  if (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h") {
    Usage(std::cout);
    return kExitConverted;
  }
  const std::string recording = argv[1];
  const std::string output = MkvOutputPath(recording);

  MkvConverter converter(recording, output);
  if (output == recording) {
    MessageBox(messages, options, "Convert MKV Fail!", kWarningCaption);
    Detail(messages, recording + ": the Matroska file would replace the recording itself");
    return kExitFailed;
  }
  if (!converter.OpenInputRecording()) {
    MessageBox(messages, options, "Fail to open file!", kWarningCaption);
    Detail(messages, converter.failure());
    return kExitFailed;
  }
  const bool converted = converter.Convert();
  for (const std::string& warning : converter.warnings()) Detail(messages, warning);
  converter.CloseInputRecording();
  if (!converted) {
    MessageBox(messages, options, "Convert MKV Fail!", kWarningCaption);
    Detail(messages, converter.failure());
    return kExitFailed;
  }
  if (converter.summary().damaged) {
    Detail(messages, converter.damage() + "; reading ended there: " + std::to_string(converter.summary().clusters) +
                         " pictures before it were converted into " + output);
    return kExitDamagedRecording;
  }

  // The Matroska file is complete, on disk and in place: only now may the engine hear of it.
  const std::optional<std::string> socket =
      options.backup_socket ? options.backup_socket : BackupWindowSocketPath();
  const NoticeResult notice =
      socket ? SendConversionDoneNotice(*socket, recording, options.notice_timeout) : NoticeResult::NoWindow;
  if (notice == NoticeResult::NoWindow) MessageBox(messages, options, "not find window", "");
  if (notice == NoticeResult::NotAcknowledged)
    Detail(messages, std::string(kBackupWindowName) + " did not acknowledge the notice for " + recording);
  // The older .mkv this one replaced is freed only now, after the engine was told.
  converter.ReleaseReplacedOutput();
  return kExitConverted;
}

}  // namespace dvr::converter
