#include "display/yuy2_to_bgr.h"

namespace dvr {
namespace {

uint8_t Clamp255(double v) {
  const int i = static_cast<int>(v);  // truncation toward zero
  return static_cast<uint8_t>(i < 0 ? 0 : i > 255 ? 255 : i);
}

void PutPixel(uint8_t* out, double y, double u, double v) {
  out[0] = Clamp255(y + 1.772 * u);
  out[1] = Clamp255(y - 0.34414 * u - 0.71414 * v);
  out[2] = Clamp255(y + 1.402 * v);
}

}  // namespace

void ConvertYuy2ToBgr24(const uint8_t* yuy2, int width, int height, uint8_t* dst, int dstStride, bool bottomUp) {
  for (int row = 0; row < height; ++row) {
    const uint8_t* in = yuy2 + static_cast<long>(row) * width * 2;
    uint8_t* out = dst + static_cast<long>(bottomUp ? height - 1 - row : row) * dstStride;
    for (int x = 0; x + 1 < width; x += 2, in += 4, out += 6) {
      const double u = in[1] - 128.0, v = in[3] - 128.0;
      PutPixel(out, in[0], u, v);
      PutPixel(out + 3, in[2], u, v);
    }
  }
}

}  // namespace dvr
