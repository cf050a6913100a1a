// A payload may carry its own video-object-layer header, and xvidcore allocates its pictures for the
// size that header declares before returning to us. So the size is read here first: a payload whose
// layer declares a size no decoder takes, or a layer that carries no size, never reaches the decoder.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace dvr {

struct VolPictureSize {
  int width = 0;
  int height = 0;
};

// The picture size of the video object layer header at the start of `layer` (its start code
// 00 00 01 20..2F included). Nothing when the header ends before its size's closing marker bit or
// the layer is not rectangular (a layer of another shape declares no size).
std::optional<VolPictureSize> ReadVolPictureSize(std::span<const std::uint8_t> layer);

// True when every layer header in `payload` (every byte-aligned start code 00 00 01 20..2F) declares
// a size IsAcceptablePictureSize accepts; true for a payload without one.
bool InbandVolSizesAcceptable(std::span<const std::uint8_t> payload);

}  // namespace dvr
