#include "decoding/volheader/synthetic_vol_header.h"

#include "decoding/volheader/picture_size.h"

namespace dvr {
namespace {

// Everything but the size field; bytes 12..15 are filled by PatchVolDimensions.
constexpr SyntheticVolHeader kVolTemplate = {
    0x00, 0x00, 0x01, 0x01,  // video_object_start_code, object id 1
    0x00, 0x00, 0x01, 0x20,  // video_object_layer_start_code, layer id 0
    0x00, 0x84, 0x40, 0x07,  // object type 1, aspect 1, rectangular, resolution 30 (first 14 bits)
    0x00, 0x00, 0x00, 0x00,  // resolution (last 2 bits), markers, fixed rate, width, height
    0xA2,                    // marker, progressive, OBMC off, no sprite, 8 bit, H.263 quant, ...
};

}  // namespace

bool PatchVolDimensions(std::span<std::uint8_t, kSyntheticVolHeaderSize> header, int width, int height) {
  if (!IsAcceptablePictureSize(width, height)) return false;
  const std::uint32_t field =
      0xA8002000u | (static_cast<std::uint32_t>(width) << 14) | static_cast<std::uint32_t>(height);
  header[12] = static_cast<std::uint8_t>(field >> 24);
  header[13] = static_cast<std::uint8_t>(field >> 16);
  header[14] = static_cast<std::uint8_t>(field >> 8);
  header[15] = static_cast<std::uint8_t>(field);
  return true;
}

std::optional<SyntheticVolHeader> MakeSyntheticVolHeader(int width, int height) {
  SyntheticVolHeader header = kVolTemplate;
  if (!PatchVolDimensions(header, width, height)) return std::nullopt;
  return header;
}

}  // namespace dvr
