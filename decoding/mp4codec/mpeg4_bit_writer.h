// The MPEG-4 encoder's bit writer: a big-endian bit stream into the caller's buffer.
//
// The writer never stores past the end of the buffer: bits that do not fit set `overflow`
// and are dropped, so the encoder can report an output buffer that is too small instead of
// writing outside it.
#pragma once

#include <cstdint>

namespace dvr {

struct Mpeg4BitWriter {
  std::uint8_t* data = nullptr;
  std::int64_t size = 0;      // bytes of the buffer
  std::int64_t bytes = 0;     // whole bytes written
  std::uint32_t cache = 0;    // pending bits, right-aligned
  int cached = 0;             // number of pending bits (< 8 between calls)
  bool overflow = false;

  void Init(std::uint8_t* buffer, int length) {
    data = buffer;
    size = buffer && length > 0 ? length : 0;
    bytes = 0;
    cache = 0;
    cached = 0;
    overflow = false;
  }

  // Writes the low `count` bits of `value` (count 0..24).
  void Put(std::uint32_t value, int count) {
    if (count <= 0) return;
    cache = (cache << count) | (value & ((1u << count) - 1));
    cached += count;
    while (cached >= 8) {
      cached -= 8;
      const auto byte = static_cast<std::uint8_t>(cache >> cached);
      if (bytes < size) data[bytes] = byte;
      else overflow = true;
      ++bytes;
    }
    cache &= (1u << cached) - 1;
  }

  void PutBit(int bit) { Put(bit ? 1u : 0u, 1); }

  void PutStartCode(std::uint32_t code) {
    Put(code >> 16, 16);
    Put(code & 0xFFFF, 16);
  }

  // The stuffing that ends a header or a VOP: a 0 bit and then 1 bits up to the byte boundary
  // (a whole byte 0x7F when already aligned).
  void Stuff() {
    const int n = 8 - cached;
    Put((1u << (n - 1)) - 1, n);
  }

  bool Aligned() const { return cached == 0; }
  std::int64_t BitPosition() const { return bytes * 8 + cached; }
};

}  // namespace dvr
