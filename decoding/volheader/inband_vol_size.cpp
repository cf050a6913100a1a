#include "decoding/volheader/inband_vol_size.h"

#include "decoding/mp4codec/mpeg4_bit_reader.h"
#include "decoding/volheader/picture_size.h"
#include "decoding/volheader/start_codes.h"

namespace dvr {
namespace {

constexpr std::uint32_t kShapeRectangular = 0;
constexpr std::uint32_t kAspectExtendedPar = 15;
constexpr std::uint32_t kSpriteStatic = 1;
constexpr std::uint32_t kSpriteGmc = 2;

bool IsLayerStartCode(std::span<const std::uint8_t> bytes, std::size_t at) {
  return at + 4 <= bytes.size() && bytes[at] == 0 && bytes[at + 1] == 0 && bytes[at + 2] == 1 &&
         (bytes[at + 3] & 0xF0) == 0x20;
}

// A quantisation matrix: up to 64 values of 8 bits, ended early by a 0.
void SkipQuantMatrix(Mpeg4BitReader& r) {
  for (int i = 0; i < 64 && r.BitsLeft() > 0; ++i)
    if (r.GetBits(8) == 0) break;
}

// define_vop_complexity_estimation_header.
void SkipComplexityEstimation(Mpeg4BitReader& r) {
  const std::uint32_t method = r.GetBits(2);
  if (method > 1) return;
  if (!r.GetBit()) r.Skip(6);  // shape complexity
  if (!r.GetBit()) r.Skip(4);  // texture set 1
  r.Skip(1);                   // marker
  if (!r.GetBit()) r.Skip(4);  // texture set 2
  if (!r.GetBit()) r.Skip(6);  // motion compensation
  r.Skip(1);                   // marker
  if (method == 1 && !r.GetBit()) r.Skip(2);  // version 2 complexity: sadct, quarter-pel
}

}  // namespace

std::optional<VolPictureSize> ReadVolPictureSize(std::span<const std::uint8_t> layer) {
  const auto header = ReadVolLayer(layer);
  if (!header) return std::nullopt;
  return header->size;
}

std::optional<VolLayer> ReadVolLayer(std::span<const std::uint8_t> layer) {
  if (!IsLayerStartCode(layer, 0)) return std::nullopt;
  Mpeg4BitReader r;
  r.Init(layer.data(), static_cast<int>(layer.size()));
  r.Skip(32);  // video_object_layer_start_code
  r.Skip(1);   // random_accessible_vol
  r.Skip(8);   // video_object_type_indication
  // Without its own identifier the layer is read with the version-1 syntax, as xvidcore reads it.
  std::uint32_t verid = 1;
  if (r.GetBit()) {  // is_object_layer_identifier: verid, priority
    verid = r.GetBits(4);
    r.Skip(3);
  }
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
  VolLayer header;
  header.size.width = static_cast<int>(r.GetBits(13));
  r.Skip(1);  // marker
  header.size.height = static_cast<int>(r.GetBits(13));
  r.Skip(1);  // marker
  if (r.BitsLeft() < 0) return std::nullopt;  // cut short: the size was read from past the end

  // On to data_partitioned; bits past the end of the payload read as 0.
  header.interlaced = r.GetBit() != 0;
  r.Skip(1);  // obmc_disable
  const std::uint32_t sprite = r.GetBits(verid == 1 ? 1 : 2);
  if (sprite == kSpriteStatic || sprite == kSpriteGmc) {
    if (sprite == kSpriteStatic) r.Skip(4 * (13 + 1));  // sprite width, height, left, top, markers
    r.Skip(6 + 2 + 1);  // warping points, warping accuracy, brightness change
    if (sprite == kSpriteStatic) r.Skip(1);  // low_latency_sprite_enable
  }
  if (r.GetBit()) r.Skip(4 + 4);  // not_8_bit: quant_precision, bits_per_pixel
  if (r.GetBit()) {               // quant_type: MPEG matrices may follow
    if (r.GetBit()) SkipQuantMatrix(r);
    if (r.GetBit()) SkipQuantMatrix(r);
  }
  if (verid != 1) r.Skip(1);  // quarter_sample
  if (!r.GetBit()) SkipComplexityEstimation(r);
  r.Skip(1);  // resync_marker_disable
  header.dataPartitioned = r.GetBit() != 0;
  return header;
}

InbandLayers ScanInbandLayers(std::span<const std::uint8_t> payload, bool* partitioned) {
  InbandLayers found = InbandLayers::kNone;
  if (partitioned) *partitioned = false;
  for (std::size_t at = NextStartCode(payload, 0); at < payload.size(); at = NextStartCode(payload, at + 3)) {
    if (!IsLayerStartCode(payload, at)) continue;
    const auto layer = ReadVolLayer(payload.subspan(at));
    if (!layer || !IsAcceptablePictureSize(layer->size.width, layer->size.height) || layer->dataPartitioned) {
      if (partitioned) *partitioned = layer && layer->dataPartitioned;
      return InbandLayers::kRefused;
    }
    found = InbandLayers::kAcceptable;
  }
  return found;
}

std::optional<VolPictureSize> FirstInbandLayerSize(std::span<const std::uint8_t> payload) {
  const auto layer = FirstInbandLayer(payload);
  if (!layer) return std::nullopt;
  return layer->size;
}

std::optional<VolLayer> FirstInbandLayer(std::span<const std::uint8_t> payload) {
  for (std::size_t at = NextStartCode(payload, 0); at < payload.size(); at = NextStartCode(payload, at + 3))
    if (IsLayerStartCode(payload, at)) return ReadVolLayer(payload.subspan(at));
  return std::nullopt;
}

}  // namespace dvr
