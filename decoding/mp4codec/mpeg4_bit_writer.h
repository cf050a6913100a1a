// The MPEG-4 encoder's bit writer: a big-endian bit stream into the caller's buffer.
//
// Bits gather in a 64-bit register and leave it four bytes at a time. The writer never stores
// past the end of the buffer: bytes that do not fit set `overflow` and are dropped (still
// counted), so the encoder can report an output buffer that is too small instead of writing
// outside it.
#pragma once

#include <cstdint>

namespace dvr {

struct Mpeg4BitWriter {
  std::uint8_t* data = nullptr;
  std::int64_t size = 0;      // bytes of the buffer
  std::int64_t bytes = 0;     // bytes that left the register (stored, or dropped on overflow)
  std::uint64_t cache = 0;    // pending bits in the low `cached` bits (the bits above are stale)
  int cached = 0;             // number of pending bits (< 32 between calls)
  bool overflow = false;

  void Init(std::uint8_t* buffer, int length) {
    data = buffer;
    size = buffer && length > 0 ? length : 0;
    bytes = 0;
    cache = 0;
    cached = 0;
    overflow = false;
  }

  // Writes the low `count` bits of `value` (count 0..32).
  void Put(std::uint32_t value, int count) {
    cache = (cache << count) | (value & ((std::uint64_t{1} << count) - 1));
    cached += count;
    if (cached >= 32) {
      cached -= 32;
      Store(static_cast<std::uint32_t>(cache >> cached), 4);
    }
  }

  void PutBit(int bit) { Put(bit ? 1u : 0u, 1); }

  void PutStartCode(std::uint32_t code) { Put(code, 32); }

  // The stuffing that ends a header or a VOP: a 0 bit and then 1 bits up to the byte boundary
  // (a whole byte 0x7F when already aligned).
  void Stuff() {
    const int n = 8 - (cached & 7);
    Put((1u << (n - 1)) - 1, n);
  }

  // Moves the whole bytes still in the register into the buffer (after Stuff: all of them).
  void Flush() {
    const int whole = cached >> 3;
    if (whole == 0) return;
    cached -= 8 * whole;
    Store(static_cast<std::uint32_t>(cache >> cached) << (32 - 8 * whole), whole);
  }

  bool Aligned() const { return (cached & 7) == 0; }
  std::int64_t BitPosition() const { return bytes * 8 + cached; }

 private:
  // The first `count` bytes of the big-endian `word`.
  void Store(std::uint32_t word, int count) {
    if (bytes + 4 <= size && count == 4) {
      const std::uint32_t big = __builtin_bswap32(word);
      __builtin_memcpy(data + bytes, &big, 4);
      bytes += 4;
      return;
    }
    for (int k = 0; k < count; ++k, ++bytes) {
      if (bytes < size) data[bytes] = static_cast<std::uint8_t>(word >> (24 - 8 * k));
      else overflow = true;
    }
  }
};

}  // namespace dvr
