// The recorder's MPEG-4 Part 2 streams carry no video-object-layer header: the picture size travels in
// the recording's head. Every MPEG-4 consumer (the viewer's and the player's XviD decoders, the
// Matroska converter's codec data) therefore builds the same 17-byte header from that size. This
// target has no codec dependency so that the converter can use it alone.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace dvr {

inline constexpr std::size_t kSyntheticVolHeaderSize = 17;

// Video object + video object layer header: Simple Object, square pixels, rectangular shape,
// time increment resolution 30, no fixed rate, progressive, OBMC off, H.263 quantiser,
// no complexity estimation, resync markers allowed. Bytes 12..15 hold the picture size.
using SyntheticVolHeader = std::array<std::uint8_t, kSyntheticVolHeaderSize>;

// Writes bytes 12..15 of `header` (big-endian 0xA8002000 | width << 14 | height). A size that is not
// acceptable (see IsAcceptablePictureSize) is refused: the function returns false and leaves the
// header untouched. The other 13 bytes are not written.
bool PatchVolDimensions(std::span<std::uint8_t, kSyntheticVolHeaderSize> header, int width, int height);

// The whole header for width x height, or nothing when the size is refused.
std::optional<SyntheticVolHeader> MakeSyntheticVolHeader(int width, int height);

}  // namespace dvr
