// The input layout both video decoder fuzz targets share: a picture size, then the payloads of the
// records, so that one input is a short recorded stream.
//   +0  u16 LE  width selector: width  = 2 x (1 + n % 960), 2..1920
//   +2  u16 LE  height selector: height = 2 x (1 + n % 540), 2..1080
//   +4  records: u16 LE length, then that many bytes (the last record takes what is left)
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

namespace dvr::fuzz {

struct DecoderFuzzInput {
  int width = 0;
  int height = 0;
  std::vector<std::span<const std::uint8_t>> records;
};

// The caller's Yuy2Frame, ending exactly where an inaccessible page begins: a write past it by any
// code, also by the uninstrumented assembly of xvidcore or FFmpeg that AddressSanitizer does not
// see, ends the run with SIGSEGV.
class FenceFrame {
 public:
  explicit FenceFrame(std::size_t bytes) : bytes_(bytes) {
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    usable_ = (bytes + page - 1) / page * page;
    void* map = ::mmap(nullptr, usable_ + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) std::abort();
    map_ = static_cast<std::uint8_t*>(map);
    if (::mprotect(map_ + usable_, page, PROT_NONE) != 0) std::abort();
    mapped_ = usable_ + page;
  }
  ~FenceFrame() { ::munmap(map_, mapped_); }
  FenceFrame(const FenceFrame&) = delete;
  FenceFrame& operator=(const FenceFrame&) = delete;
  std::uint8_t* data() { return map_ + usable_ - bytes_; }

 private:
  std::size_t bytes_;
  std::size_t usable_ = 0;
  std::size_t mapped_ = 0;
  std::uint8_t* map_ = nullptr;
};

inline bool ReadDecoderFuzzInput(const std::uint8_t* data, std::size_t size, DecoderFuzzInput* out) {
  if (size < 4) return false;
  out->width = 2 * (1 + (data[0] | data[1] << 8) % 960);
  out->height = 2 * (1 + (data[2] | data[3] << 8) % 540);
  std::size_t at = 4;
  while (at + 2 <= size) {
    const std::size_t length = std::min<std::size_t>(data[at] | data[at + 1] << 8, size - at - 2);
    out->records.emplace_back(data + at + 2, length);
    at += 2 + length;
  }
  return true;
}

}  // namespace dvr::fuzz
