// Where U and V sit in the compact decoder's contiguous 4:2:0 buffer (Y, then U, then V).
#pragma once

#include <cstddef>

namespace dvr::dsp {

struct CompactPlanes {
  std::ptrdiff_t uOffset, vOffset;
  int chromaStride;
};

inline CompactPlanes CompactPlaneLayout(int width, int height) {
  const std::ptrdiff_t luma = static_cast<std::ptrdiff_t>(width) * height;
  return {luma, luma + static_cast<std::ptrdiff_t>(width / 2) * (height / 2), width / 2};
}

}  // namespace dvr::dsp
