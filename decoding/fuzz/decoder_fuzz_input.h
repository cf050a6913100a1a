// The input layout both video decoder fuzz targets share: a picture size, then the payloads of the
// records, so that one input is a short recorded stream.
//   +0  u16 LE  width selector: width  = 2 x (1 + n % 960), 2..1920
//   +2  u16 LE  height selector: height = 2 x (1 + n % 540), 2..1080
//   +4  records: u16 LE length, then that many bytes (the last record takes what is left)
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace dvr::fuzz {

struct DecoderFuzzInput {
  int width = 0;
  int height = 0;
  std::vector<std::span<const std::uint8_t>> records;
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
