// PackedDateTime: the 32-bit date and time stamped on every record of a recording.
// Fields are stored as the recorder packs them; nothing is range-checked, so a damaged
// value still decodes to something printable (month 15, second 63 ...).
#pragma once

#include <cstdint>
#include <string>

namespace dvr {

struct PackedDateTime {
  uint32_t year = 0;    // bits 0-5: year within the century (0-63)
  uint32_t month = 0;   // bits 6-9
  uint32_t day = 0;     // bits 10-14
  uint32_t hour = 0;    // bits 15-19
  uint32_t minute = 0;  // bits 20-25
  uint32_t second = 0;  // bits 26-31

  static PackedDateTime Decode(uint32_t packed);
  // Fields wider than their bits are cut to them.
  uint32_t Encode() const;

  // "yy-mm-dd HH:MM:SS", the text burnt into pictures and shown by the tools.
  std::string Text() const;

  friend bool operator==(const PackedDateTime&, const PackedDateTime&) = default;
};

}  // namespace dvr
