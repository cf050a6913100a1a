// Fuzz entry of the compact stream decoder. Bytes 0 and 1 choose the picture's width and height:
// below 128, 16 to 128 in steps of 16; from 128 on, 2 to 128 in steps of 2 (sizes that are not
// whole macroblocks). The rest is one record payload, decoded twice so that the second picture
// predicts from the first.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "decoding/compact/compact_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  dvr::CompactDecoderState s{};
  const auto side = [](std::uint8_t b) {
    return static_cast<std::uint16_t>(b & 0x80 ? 2 * (1 + (b & 0x3F)) : 16 * (1 + b % 8));
  };
  s.width = side(data[0]);
  s.height = side(data[1]);
  if (dvr::InitCompactDecoder(&s) != 0) return 0;
  std::vector<std::uint8_t> out(static_cast<std::size_t>(2) * s.width * s.height);
  const std::vector<std::uint8_t> payload(data + 2, data + size);  // exactly the payload, for the sanitizers
  const std::int32_t length = static_cast<std::int32_t>(payload.size());
  dvr::DecodeCompactFrame(&s, payload.data(), length, out.data());
  dvr::DecodeCompactFrame(&s, payload.data(), length, out.data());
  dvr::FreeCompactDecoder(&s);
  return 0;
}
