// Recordings of the two-stream recorders (FORMAT_TAG_V2) may hold H.264 pictures instead of
// MPEG-4 Part 2 ones; the recorder sends them as an Annex B byte stream (start codes, parameter
// sets in front of every key picture). Matroska stores H.264 as length-prefixed NAL units with the
// parameter sets in the track's codec data, so such a recording becomes a V_MPEG4/ISO/AVC track
// instead of a track that no player could decode.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace dvr::converter {

struct H264ParameterSets {
  std::vector<std::uint8_t> sps;  // one NAL unit each, without start code
  std::vector<std::uint8_t> pps;
};

// The first sequence and picture parameter sets of an Annex B picture, when it is H.264 and
// carries both. An MPEG-4 Part 2 picture (its start codes are followed by bytes no H.264 parameter
// set begins with) gives nothing.
std::optional<H264ParameterSets> FindH264ParameterSets(std::span<const std::uint8_t> picture);

// AVCDecoderConfigurationRecord (ISO/IEC 14496-15) with 4-byte NAL lengths and the two sets.
std::vector<std::uint8_t> MakeAvcDecoderConfiguration(const H264ParameterSets& sets);

// Rewrites an Annex B picture as NAL units each preceded by its 4-byte big-endian length; bytes in
// front of the first start code are dropped. `out` is resized to what was written.
void AnnexBToLengthPrefixed(std::span<const std::uint8_t> picture, std::vector<std::uint8_t>& out);

// Bytes AnnexBToLengthPrefixed may need for a picture of `size` bytes.
constexpr std::size_t LengthPrefixedCapacity(std::size_t size) { return size + size / 3 + 8; }

}  // namespace dvr::converter
