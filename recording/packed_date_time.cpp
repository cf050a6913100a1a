/*
 * Converts between the 32-bit packed record stamp and its six fields, and formats the fields as
 * text. Decode and Encode share one bit layout that uses all 32 bits, so Encode on a decoded value
 * gives back the same 32 bits.
 */
#include "recording/packed_date_time.h"

#include <cstdio>

namespace dvr {

PackedDateTime PackedDateTime::Decode(uint32_t v) {
  PackedDateTime t;
  t.year = v & 0x3F;
  t.month = (v >> 6) & 0x0F;
  t.day = (v >> 10) & 0x1F;
  t.hour = (v >> 15) & 0x1F;
  t.minute = (v >> 20) & 0x3F;
  t.second = (v >> 26) & 0x3F;
  return t;
}

uint32_t PackedDateTime::Encode() const {
  return (year & 0x3F) | ((month & 0x0F) << 6) | ((day & 0x1F) << 10) | ((hour & 0x1F) << 15) |
         ((minute & 0x3F) << 20) | ((second & 0x3F) << 26);
}

// After Decode each field is at most 63, so the text is always 17 characters and fits the 32-byte
// buffer.
std::string PackedDateTime::Text() const {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02u-%02u-%02u %02u:%02u:%02u", unsigned(year), unsigned(month), unsigned(day),
                unsigned(hour), unsigned(minute), unsigned(second));
  return buf;
}

}  // namespace dvr
