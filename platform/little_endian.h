// Explicit little-endian loads and stores for on-disk and on-wire fields.
// Every layout of the system (recording files, recorder messages, device buffers) is little-endian;
// fields are read byte by byte so the code never depends on struct packing or host byte order,
// and never reads through a misaligned pointer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dvr {

inline uint16_t LoadU16Le(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

inline uint32_t LoadU32Le(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

inline uint64_t LoadU64Le(const uint8_t* p) { return uint64_t(LoadU32Le(p)) | (uint64_t(LoadU32Le(p + 4)) << 32); }

inline void StoreU16Le(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

inline void StoreU32Le(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

inline void StoreU64Le(uint8_t* p, uint64_t v) {
  StoreU32Le(p, uint32_t(v));
  StoreU32Le(p + 4, uint32_t(v >> 32));
}

}  // namespace dvr
