// Recordings of the two-stream recorders (FORMAT_TAG_V2) may hold H.264 pictures instead of
// MPEG-4 Part 2 ones; the recorder sends them as an Annex B byte stream (start codes, parameter
// sets in front of every key picture). Telling the two apart by the pictures themselves is what
// lets the players pick the right decoder and the converter the right track type.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "decoding/volheader/start_codes.h"  // ForEachNal

namespace dvr {

struct H264ParameterSets {
  std::vector<std::uint8_t> sps;  // one NAL unit each, without start code
  std::vector<std::uint8_t> pps;
};

// The first sequence and picture parameter sets of an Annex B picture, when it is H.264 and
// carries both. An MPEG-4 Part 2 picture (its start codes are followed by bytes no H.264 parameter
// set begins with) gives nothing.
std::optional<H264ParameterSets> FindH264ParameterSets(std::span<const std::uint8_t> picture);

// True when a picture is H.264: it carries parameter sets, or a slice NAL unit whose header byte
// no MPEG-4 Part 2 start code has, and no MPEG-4 picture (VOP) start code.
bool LooksLikeH264Picture(std::span<const std::uint8_t> picture);

}  // namespace dvr
