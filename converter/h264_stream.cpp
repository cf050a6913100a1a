#include "converter/h264_stream.h"

namespace dvr::converter {
namespace {

constexpr std::uint8_t kNalTypeSps = 7;
constexpr std::uint8_t kNalTypePps = 8;

// profile_idc values of the H.264 profiles (the first byte of a sequence parameter set's payload).
bool IsH264Profile(std::uint8_t profile) {
  for (const std::uint8_t known : {66, 77, 88, 100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135})
    if (profile == known) return true;
  return false;
}

// Calls visit(nal) for every NAL unit of an Annex B picture: the bytes after a 3-byte start code up
// to the next start code, without the zero bytes that pad before it.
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

}  // namespace

std::optional<H264ParameterSets> FindH264ParameterSets(std::span<const std::uint8_t> picture) {
  H264ParameterSets sets;
  ForEachNal(picture, [&](std::span<const std::uint8_t> nal) {
    const std::uint8_t head = nal[0];
    // forbidden_zero_bit clear and a reference priority, as every encoder gives its parameter
    // sets; MPEG-4 Part 2 start codes 0x07 and 0x08 (video object ids) have none.
    const bool parameter_set = (head & 0x80) == 0 && (head & 0x60) != 0;
    const std::uint8_t type = head & 0x1F;
    if (parameter_set && type == kNalTypeSps && sets.sps.empty() && nal.size() >= 4 && IsH264Profile(nal[1]))
      sets.sps.assign(nal.begin(), nal.end());
    if (parameter_set && type == kNalTypePps && sets.pps.empty()) sets.pps.assign(nal.begin(), nal.end());
    return sets.sps.empty() || sets.pps.empty();
  });
  if (sets.sps.empty() || sets.pps.empty() || sets.sps.size() > 0xFFFF || sets.pps.size() > 0xFFFF)
    return std::nullopt;
  return sets;
}

std::vector<std::uint8_t> MakeAvcDecoderConfiguration(const H264ParameterSets& sets) {
  std::vector<std::uint8_t> record = {
      1,            // configurationVersion
      sets.sps[1],  // AVCProfileIndication
      sets.sps[2],  // profile_compatibility
      sets.sps[3],  // AVCLevelIndication
      0xFC | 3,     // lengthSizeMinusOne: 4-byte lengths
      0xE0 | 1,     // one sequence parameter set
  };
  const auto append_set = [&](const std::vector<std::uint8_t>& set) {
    record.push_back(std::uint8_t(set.size() >> 8));
    record.push_back(std::uint8_t(set.size()));
    record.insert(record.end(), set.begin(), set.end());
  };
  append_set(sets.sps);
  record.push_back(1);  // one picture parameter set
  append_set(sets.pps);
  return record;
}

void AnnexBToLengthPrefixed(std::span<const std::uint8_t> picture, std::vector<std::uint8_t>& out) {
  out.clear();
  ForEachNal(picture, [&](std::span<const std::uint8_t> nal) {
    const std::uint32_t length = std::uint32_t(nal.size());
    out.push_back(std::uint8_t(length >> 24));
    out.push_back(std::uint8_t(length >> 16));
    out.push_back(std::uint8_t(length >> 8));
    out.push_back(std::uint8_t(length));
    out.insert(out.end(), nal.begin(), nal.end());
    return true;
  });
}

}  // namespace dvr::converter
