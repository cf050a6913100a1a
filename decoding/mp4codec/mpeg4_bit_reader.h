// The MPEG-4 decoder's bit reader: a byte buffer read as a big-endian bit stream.
//
// Every load is bounds-checked: bits past the end of the buffer read as zero, so a truncated or
// damaged payload can never make the decoder read outside the caller's data. A well-formed
// stream never looks at those bits, so its results do not depend on what follows the payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace dvr {

struct Mpeg4BitReader {
  const std::uint8_t* data = nullptr;
  std::int64_t length = 0;    // bytes of data
  std::int64_t position = 0;  // bits consumed from the start of the data

  void Init(const std::uint8_t* bytes, int size) {
    data = bytes;
    length = size > 0 && bytes ? size : 0;
    position = 0;
  }

  // The 64 bits that start at byte `byte`, big-endian, zero past the end.
  std::uint64_t Load64(std::int64_t byte) const {
    if (byte >= 0 && byte + 8 <= length) {
      std::uint64_t v;
      std::memcpy(&v, data + byte, 8);
      return __builtin_bswap64(v);
    }
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) {
      const std::int64_t at = byte + i;
      v = (v << 8) | (at >= 0 && at < length ? data[at] : 0u);
    }
    return v;
  }

  // The next n bits (1..32) without consuming them.
  std::uint32_t Show(int n) const {
    const std::uint64_t v = Load64(position >> 3) << (position & 7);
    return static_cast<std::uint32_t>(v >> (64 - n));
  }
  void Skip(int n) { position += n; }
  std::uint32_t GetBits(int n) {
    const std::uint32_t v = Show(n);
    position += n;
    return v;
  }
  std::uint32_t GetBit() { return GetBits(1); }
  void ByteAlign() { position = (position + 7) & ~std::int64_t{7}; }
  // Bits from the start of the data.
  std::int64_t Position() const { return position; }
  // Bits not yet consumed; negative once the reader has gone past the end.
  std::int64_t BitsLeft() const { return length * 8 - position; }
};

// The number of significant bits of v (0 for 0).
inline int Log2Bin(std::uint32_t v) { return v ? 32 - __builtin_clz(v) : 0; }

}  // namespace dvr
