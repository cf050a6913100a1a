/*
 * Writes and reads the 8-byte control header: type and sub bytes, a 16-bit param at byte 2 and the
 * 32-bit whole-message length at byte 4, both little-endian.
 */
#include "viewer/protocol/control_header.h"

#include "platform/little_endian.h"

namespace dvr {

void ControlMessageHeader::Store(uint8_t* out) const {
  out[0] = type;
  out[1] = sub;
  StoreU16Le(out + 2, param);
  StoreU32Le(out + 4, length);
}

std::optional<ControlMessageHeader> ControlMessageHeader::Load(std::span<const uint8_t> bytes) {
  if (bytes.size() < kControlHeaderSize) return std::nullopt;
  ControlMessageHeader h;
  h.type = bytes[0];
  h.sub = bytes[1];
  h.param = LoadU16Le(bytes.data() + 2);
  h.length = LoadU32Le(bytes.data() + 4);
  return h;
}

}  // namespace dvr
