/*
 * Builds the Matroska form of H.264: the track's codec data from the two parameter sets, and each
 * picture rewritten from start codes to 4-byte lengths.
 */
#include "converter/h264_stream.h"

namespace dvr::converter {
// The profile, compatibility and level bytes are copied from sps[1] to sps[3], so the sequence set
// must hold at least four bytes.
std::vector<std::uint8_t> MakeAvcDecoderConfiguration(const H264ParameterSets& sets) {
  std::vector<std::uint8_t> record = {
      1,            // configurationVersion
      sets.sps[1],  // AVCProfileIndication
      sets.sps[2],  // profile_compatibility
      sets.sps[3],  // AVCLevelIndication
      0xFC | 3,     // lengthSizeMinusOne: 4-byte lengths
      0xE0 | 1,     // one sequence parameter set
  };
  // Each set gets a 2-byte big-endian length: a 300-byte set gets 0x01 0x2C.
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
  // Clearing keeps the capacity, so a reused buffer only grows for a larger picture.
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
