// The converter over any recording bytes: open, convert to a Matroska file in a private folder,
// and the output is either a whole file or none at all.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "converter/mkv_converter.h"
#include "platform/temp_dir.h"
#include "platform/unique_fd.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const dvr::platform::TempDir folder("mkv_converter_fuzz");
  dvr::platform::UniqueFd fd(::memfd_create("mkv_converter_fuzz", MFD_CLOEXEC));
  if (fd.get() < 0 || folder.path().empty()) return 0;
  if (size > 0 && ::write(fd.get(), data, size) != static_cast<ssize_t>(size)) return 0;
  const std::filesystem::path output = folder / "out.mkv";
  {
    dvr::converter::MkvConverter converter("/proc/self/fd/" + std::to_string(fd.get()), output.string());
    if (converter.OpenInputRecording()) converter.Convert();
  }
  std::error_code ignored;
  std::filesystem::remove(output, ignored);
  return 0;
}
