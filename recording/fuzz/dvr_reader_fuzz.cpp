// The recording reader over any bytes: open, walk every record under both audio rules, then seek by
// slider and by time and read from there. Damage is an error value, never a read out of bounds.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/unique_fd.h"
#include "recording/dvr_file_reader.h"

namespace {

void WalkRecords(dvr::DvrFileReader& reader, int limit) {
  dvr::DvrRecordRead rec;
  std::vector<std::uint8_t> payload;
  for (int i = 0; i < limit && reader.ReadRecord(rec, payload) == dvr::DvrError::None; ++i) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The reader takes a path: the input lives in an anonymous memory file.
  dvr::platform::UniqueFd fd(::memfd_create("dvr_reader_fuzz", MFD_CLOEXEC));
  if (fd.get() < 0) return 0;
  if (size > 0 && ::write(fd.get(), data, size) != static_cast<ssize_t>(size)) return 0;
  const std::string path = "/proc/self/fd/" + std::to_string(fd.get());
  for (auto rule : {dvr::AudioPayloadRule::LengthField, dvr::AudioPayloadRule::OneBlock}) {
    dvr::DvrFileReader reader;
    if (reader.Open(path, rule) != dvr::DvrError::None) return 0;
    WalkRecords(reader, 10000);
    for (std::uint32_t slider : {0u, 500u, 1000u}) {
      if (reader.SeekToSlider(slider)) WalkRecords(reader, 4);
    }
    if (reader.SeekToTime(reader.header().duration / 2)) WalkRecords(reader, 4);
  }
  return 0;
}
