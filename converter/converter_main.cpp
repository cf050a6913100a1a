#include "converter/converter_main.h"

#include "converter/backup_notice.h"
#include "converter/mkv_converter.h"
#include "converter/output_path.h"

namespace dvr::converter {
namespace {

constexpr const char* kProgram = "Remuxor";

// One message box as a line: the caption (when there is one), then the text.
void MessageBox(std::ostream& messages, const std::string& text, const std::string& caption) {
  if (!caption.empty()) messages << caption << ": ";
  messages << text << '\n';
}

void Detail(std::ostream& messages, const std::string& text) { messages << kProgram << ": " << text << '\n'; }

}  // namespace

int ConverterMain(int argc, const char* const* argv, std::ostream& messages, const ConverterOptions& options) {
  if (argc < 2 || argv[1] == nullptr || argv[1][0] == '\0') {
    messages << "usage: " << kProgram << " RECORDING.dvr\n";
    return 1;
  }
  const std::string recording = argv[1];
  const std::string output = MkvOutputPath(recording);

  MkvConverter converter(recording, output);
  if (output == recording) {
    MessageBox(messages, "Convert MKV Fail!", "Warining");
    Detail(messages, recording + ": the Matroska file would replace the recording itself");
    return 1;
  }
  if (!converter.OpenInputRecording()) {
    MessageBox(messages, "Fail to open file!", "Warining");
    Detail(messages, converter.failure());
    return 1;
  }
  const bool converted = converter.Convert();
  for (const std::string& warning : converter.warnings()) Detail(messages, warning);
  converter.CloseInputRecording();
  if (!converted) {
    MessageBox(messages, "Convert MKV Fail!", "Warining");
    Detail(messages, converter.failure());
    return 1;
  }

  // The Matroska file is complete, on disk and in place: only now may the engine hear of it.
  const std::optional<std::string> socket =
      options.backup_socket ? options.backup_socket : BackupWindowSocketPath();
  const NoticeResult notice =
      socket ? SendConversionDoneNotice(*socket, recording, options.notice_timeout) : NoticeResult::NoWindow;
  if (notice == NoticeResult::NoWindow) MessageBox(messages, "not find window", "");
  if (notice == NoticeResult::NotAcknowledged)
    Detail(messages, std::string(kBackupWindowName) + " did not acknowledge the notice for " + recording);
  return 0;
}

}  // namespace dvr::converter
