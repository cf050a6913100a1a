// Start codes (00 00 01) of MPEG-4 Part 2 and H.264 Annex B streams, found the one way every reader
// of pictures finds them. Header-only: the probe and the converter use it without the decoders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace dvr {

// Where the first start code at or after `from` begins, or data.size() when there is none. Every
// payload and frame passes here, so it jumps from one 01 byte to the next instead of testing each.
inline std::size_t NextStartCode(std::span<const std::uint8_t> data, std::size_t from) {
  const std::size_t size = data.size();
  for (std::size_t i = from + 2; i < size;) {
    const void* one = std::memchr(data.data() + i, 1, size - i);
    if (!one) break;
    const std::size_t at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(one) - data.data());
    if (data[at - 1] == 0 && data[at - 2] == 0) return at - 2;
    i = at + 1;
  }
  return size;
}

// Calls visit(nal) for every NAL unit of an Annex B picture: the bytes after a 3-byte start code up
// to the next start code, without the zero bytes that pad before it. visit returns false to stop.
template <typename Visit>
void ForEachNal(std::span<const std::uint8_t> data, Visit visit) {
  const std::size_t size = data.size();
  std::size_t start = NextStartCode(data, 0);
  while (start < size) {
    const std::size_t begin = start + 3;
    const std::size_t following = NextStartCode(data, begin);
    std::size_t end = following;
    while (end > begin && data[end - 1] == 0) --end;
    if (end > begin && !visit(data.subspan(begin, end - begin))) return;
    start = following;
  }
}

}  // namespace dvr
