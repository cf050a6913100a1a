#include "decoding/probe/h264_parameter_sets.h"

namespace dvr {
namespace {

constexpr std::uint8_t kNalTypeSlice = 1;
constexpr std::uint8_t kNalTypeIdrSlice = 5;
constexpr std::uint8_t kNalTypeSps = 7;
constexpr std::uint8_t kNalTypePps = 8;
constexpr std::uint8_t kMpeg4VopStartCode = 0xB6;

// profile_idc values of the H.264 profiles (the first byte of a sequence parameter set's payload).
bool IsH264Profile(std::uint8_t profile) {
  for (const std::uint8_t known : {66, 77, 88, 100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135})
    if (profile == known) return true;
  return false;
}

// forbidden_zero_bit clear and a reference priority, as every encoder gives its parameter sets and
// reference slices; MPEG-4 Part 2 start codes 0x07 and 0x08 (video object ids) have none.
bool IsReferenceNal(std::uint8_t head) { return (head & 0x80) == 0 && (head & 0x60) != 0; }

}  // namespace

std::optional<H264ParameterSets> FindH264ParameterSets(std::span<const std::uint8_t> picture) {
  H264ParameterSets sets;
  ForEachNal(picture, [&](std::span<const std::uint8_t> nal) {
    const std::uint8_t head = nal[0];
    const bool parameter_set = IsReferenceNal(head);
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

bool LooksLikeH264Picture(std::span<const std::uint8_t> picture) {
  bool vop = false;
  bool slice = false;
  ForEachNal(picture, [&](std::span<const std::uint8_t> nal) {
    const std::uint8_t head = nal[0];
    if (head == kMpeg4VopStartCode) vop = true;
    // MPEG-4 Part 2 start codes below 0x30 (video object and object layer ids) share their first
    // byte with some NAL headers; slices from 0x30 up are H.264 only.
    const std::uint8_t type = head & 0x1F;
    if (head >= 0x30 && IsReferenceNal(head) && (type == kNalTypeSlice || type == kNalTypeIdrSlice)) slice = true;
    return !vop;
  });
  if (vop) return false;
  return slice || FindH264ParameterSets(picture).has_value();
}

}  // namespace dvr
