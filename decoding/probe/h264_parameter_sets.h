// Recordings of the two-stream recorders (FORMAT_TAG_V2) may hold H.264 pictures instead of
// MPEG-4 Part 2 ones; the recorder sends them as an Annex B byte stream (start codes, parameter
// sets in front of every key picture). Telling the two apart by the pictures themselves is what
// lets the players pick the right decoder and the converter the right track type.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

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

// Calls visit(nal) for every NAL unit of an Annex B picture: the bytes after a 3-byte start code up
// to the next start code, without the zero bytes that pad before it. visit returns false to stop.
template <typename Visit>
void ForEachNal(std::span<const std::uint8_t> data, Visit visit) {
  const std::size_t size = data.size();
  auto next_start = [&](std::size_t from) {
    for (std::size_t i = from; i + 2 < size; ++i)
      if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) return i;
    return size;
  };
  std::size_t start = next_start(0);
  while (start < size) {
    const std::size_t begin = start + 3;
    const std::size_t following = next_start(begin);
    std::size_t end = following;
    while (end > begin && data[end - 1] == 0) --end;
    if (end > begin && !visit(data.subspan(begin, end - begin))) return;
    start = following;
  }
}

}  // namespace dvr
