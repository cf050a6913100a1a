// H.264 recordings (decoding/probe/h264_parameter_sets.h tells them apart). Matroska stores H.264
// as length-prefixed NAL units with the parameter sets in the track's codec data, so such a
// recording becomes a V_MPEG4/ISO/AVC track instead of a track that no player could decode.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "decoding/probe/h264_parameter_sets.h"

namespace dvr::converter {

using dvr::FindH264ParameterSets;
using dvr::H264ParameterSets;

// AVCDecoderConfigurationRecord (ISO/IEC 14496-15) with 4-byte NAL lengths and the two sets.
std::vector<std::uint8_t> MakeAvcDecoderConfiguration(const H264ParameterSets& sets);

// Rewrites an Annex B picture as NAL units each preceded by its 4-byte big-endian length; bytes in
// front of the first start code are dropped. `out` is resized to what was written.
void AnnexBToLengthPrefixed(std::span<const std::uint8_t> picture, std::vector<std::uint8_t>& out);

// Bytes AnnexBToLengthPrefixed may need for a picture of `size` bytes.
constexpr std::size_t LengthPrefixedCapacity(std::size_t size) { return size + size / 3 + 8; }

}  // namespace dvr::converter
