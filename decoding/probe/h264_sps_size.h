// A sequence parameter set declares the picture size, and libavcodec allocates its per-macroblock
// tables for that size when the first slice after it arrives, before any picture-size limit of
// ours or its own applies. So the size is read here first, from the frame as the cutter gives it,
// and a frame whose parameter set declares a picture larger than a recorder sends never reaches
// libavcodec. The converter takes an H.264 track's picture size from it as well.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace dvr {

// The coded picture size (whole macroblocks; both fields of a field-coded stream) a sequence
// parameter set NAL unit declares (`sps` starts with its NAL header byte, emulation prevention
// bytes included). Nothing when the unit is cut before its size or a field is no code.
struct H264CodedSize {
  long width = 0;
  long height = 0;
};
std::optional<H264CodedSize> ReadH264SpsCodedSize(std::span<const std::uint8_t> sps);

// The size of the picture shown: the coded size less the frame cropping (1920 x 1080 for a stream
// coded as 1920 x 1088). Nothing when the unit ends before its cropping or crops the whole picture.
std::optional<H264CodedSize> ReadH264SpsPictureSize(std::span<const std::uint8_t> sps);

// The largest coded picture a recorder sends: 1920 x 1080, coded in whole macroblocks as 1088 lines.
inline constexpr long kMaxH264CodedPixels = 1920L * 1088;

// True when every sequence parameter set in an Annex B frame declares a size of at most
// kMaxH264CodedPixels pixels; true for a frame without one.
bool H264SpsSizesAcceptable(std::span<const std::uint8_t> frame);

}  // namespace dvr
