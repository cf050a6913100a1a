// A payload may carry its own video-object-layer header, and xvidcore allocates its pictures for the
// size that header declares before returning to us. So the size is read here first: a payload whose
// layer declares a size no decoder takes, or a layer that carries no size, never reaches the decoder.
// Nor does a layer with data partitioning, a tool xvidcore does not decode (it would show garbage).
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

// The same layer header read on to its data_partitioned flag (bits past the end read as 0, as a
// header that ends early, like the 17-byte synthetic one, declares no partitioning).
struct VolLayer {
  VolPictureSize size;
  bool interlaced = false;
  bool dataPartitioned = false;
};
std::optional<VolLayer> ReadVolLayer(std::span<const std::uint8_t> layer);

// What the layer headers in `payload` (every byte-aligned start code 00 00 01 20..2F) declare:
// kRefused when any declares a size IsAcceptablePictureSize refuses (or none) or data partitioning,
// kAcceptable when there are some and every one is accepted, kNone for a payload without one.
// `partitioned`, when given, says whether a refusal was for data partitioning.
enum class InbandLayers { kNone, kAcceptable, kRefused };
InbandLayers ScanInbandLayers(std::span<const std::uint8_t> payload, bool* partitioned = nullptr);

// The size the first layer header in `payload` declares; nothing when there is none or it declares
// no size.
std::optional<VolPictureSize> FirstInbandLayerSize(std::span<const std::uint8_t> payload);
// The first layer header in `payload` as ReadVolLayer reads it.
std::optional<VolLayer> FirstInbandLayer(std::span<const std::uint8_t> payload);

}  // namespace dvr
