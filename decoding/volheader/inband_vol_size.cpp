#include "decoding/volheader/inband_vol_size.h"

#include "decoding/mp4codec/mpeg4_bit_reader.h"
#include "decoding/volheader/picture_size.h"
#include "decoding/volheader/start_codes.h"

namespace dvr {
namespace {

constexpr std::uint32_t kShapeRectangular = 0;
constexpr std::uint32_t kAspectExtendedPar = 15;

bool IsLayerStartCode(std::span<const std::uint8_t> bytes, std::size_t at) {
  return at + 4 <= bytes.size() && bytes[at] == 0 && bytes[at + 1] == 0 && bytes[at + 2] == 1 &&
         (bytes[at + 3] & 0xF0) == 0x20;
}

}  // namespace

std::optional<VolPictureSize> ReadVolPictureSize(std::span<const std::uint8_t> layer) {
  if (!IsLayerStartCode(layer, 0)) return std::nullopt;
  Mpeg4BitReader r;
  r.Init(layer.data(), static_cast<int>(layer.size()));
  r.Skip(32);  // video_object_layer_start_code
  r.Skip(1);   // random_accessible_vol
  r.Skip(8);   // video_object_type_indication
  if (r.GetBit()) r.Skip(4 + 3);  // is_object_layer_identifier: verid, priority
  if (r.GetBits(4) == kAspectExtendedPar) r.Skip(8 + 8);  // par_width, par_height
  if (r.GetBit()) {  // vol_control_parameters
    r.Skip(2 + 1);   // chroma_format, low_delay
    if (r.GetBit()) r.Skip(15 + 1 + 15 + 1 + 15 + 1 + 3 + 11 + 1 + 15 + 1);  // vbv_parameters
  }
  // Only a rectangular layer declares a size; the others (whose shape_extension would follow for a
  // grayscale layer of verid 2) are refused here.
  if (r.GetBits(2) != kShapeRectangular) return std::nullopt;
  r.Skip(1);  // marker
  const std::uint32_t resolution = r.GetBits(16);
  r.Skip(1);  // marker
  // fixed_vop_time_increment takes the bits of resolution - 1, at least one (also for resolution 0,
  // as the decoders read it).
  if (r.GetBit()) r.Skip(resolution > 1 ? Log2Bin(resolution - 1) : 1);
  r.Skip(1);  // marker
  VolPictureSize size;
  size.width = static_cast<int>(r.GetBits(13));
  r.Skip(1);  // marker
  size.height = static_cast<int>(r.GetBits(13));
  r.Skip(1);  // marker
  if (r.BitsLeft() < 0) return std::nullopt;  // cut short: the size was read from past the end
  return size;
}

InbandLayers ScanInbandLayers(std::span<const std::uint8_t> payload) {
  InbandLayers found = InbandLayers::kNone;
  for (std::size_t at = NextStartCode(payload, 0); at < payload.size(); at = NextStartCode(payload, at + 3)) {
    if (!IsLayerStartCode(payload, at)) continue;
    const auto picture = ReadVolPictureSize(payload.subspan(at));
    if (!picture || !IsAcceptablePictureSize(picture->width, picture->height)) return InbandLayers::kRefused;
    found = InbandLayers::kAcceptable;
  }
  return found;
}

std::optional<VolPictureSize> FirstInbandLayerSize(std::span<const std::uint8_t> payload) {
  for (std::size_t at = NextStartCode(payload, 0); at < payload.size(); at = NextStartCode(payload, at + 3))
    if (IsLayerStartCode(payload, at)) return ReadVolPictureSize(payload.subspan(at));
  return std::nullopt;
}

}  // namespace dvr
