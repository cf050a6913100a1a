// Field helpers shared by the request and reply layouts: bounded texts and the check that a
// framed message is of the expected type, length and minimum size.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "viewer/protocol/control_header.h"

namespace dvr::message_fields {

// The text of a fixed-size field: up to its first zero, never past the field.
inline std::string BoundedText(const uint8_t* p, size_t size) {
  size_t n = 0;
  while (n < size && p[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

// Copies at most `size` bytes of the text; the rest of the field stays as it is (zero).
inline void PutText(uint8_t* out, const std::string& text, size_t size) {
  std::copy_n(text.begin(), std::min(text.size(), size), out);
}

// A message of the given header and a zeroed body; the length field covers both.
inline std::vector<uint8_t> NewMessage(uint8_t type, uint8_t sub, uint16_t param, size_t bodySize) {
  std::vector<uint8_t> out(kControlHeaderSize + bodySize, 0);
  ControlMessageHeader{type, sub, param, static_cast<uint32_t>(out.size())}.Store(out.data());
  return out;
}

// The header of a whole framed message of the given type whose length field matches the bytes
// and which holds at least minLength bytes.
inline std::optional<ControlMessageHeader> Framed(std::span<const uint8_t> message, uint8_t type, size_t minLength) {
  auto h = ControlMessageHeader::Load(message);
  if (!h || h->type != type || h->length != message.size() || message.size() < minLength) return std::nullopt;
  return h;
}

}  // namespace dvr::message_fields
