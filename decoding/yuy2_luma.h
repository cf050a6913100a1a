// The per-sample luma transforms of the YUY2 converters, shared by the portable and SSE2 versions
// (the SSE2 code uses them to set up its shift counts and for pixels after its last full step).
#pragma once

#include <algorithm>
#include <cstdint>

namespace dvr::yuy2 {

inline std::int16_t SaturateToInt16(int value) {
  return static_cast<std::int16_t>(std::clamp(value, -32768, 32767));
}

inline std::uint8_t ClampToByte(std::int16_t value) {
  return static_cast<std::uint8_t>(std::clamp<int>(value, 0, 255));
}

// ConvertYuv420ToYuy2: shift count (negative: right), offset added with 16-bit wrap-around.
struct ShiftWrapTransform {
  int leftCount = 0;   // 0..16, 16 gives 0
  int rightCount = 0;  // 0..16
  std::uint16_t offset = 0;

  ShiftWrapTransform(int shift, int offsetArg) : offset(static_cast<std::uint16_t>(SaturateToInt16(offsetArg))) {
    if (shift >= 0) {
      leftCount = std::min(shift, 16);
    } else {
      rightCount = shift <= -16 ? 16 : -shift;
    }
  }
  bool IsIdentity() const { return leftCount == 0 && rightCount == 0 && offset == 0; }
  std::uint8_t operator()(std::uint8_t sample) const {
    std::uint32_t v = sample;
    v = leftCount >= 16 ? 0 : (v << leftCount) & 0xFFFF;
    v = rightCount >= 16 ? 0 : v >> rightCount;
    return ClampToByte(static_cast<std::int16_t>(static_cast<std::uint16_t>(v + offset)));
  }
};

// ConvertYuv420ToYuy2FastAdjust: shift code, offset added with 16-bit saturation.
struct ShiftSaturateTransform {
  int leftCount = 0;   // 0..8
  int rightCount = 0;  // 0..16, 16 gives 0
  bool zero = false;   // a negative code
  std::int16_t offset = 0;

  ShiftSaturateTransform(int shiftCode, int offsetArg) : offset(SaturateToInt16(offsetArg)) {
    if (shiftCode < 0) {
      zero = true;
    } else if (shiftCode > 8) {
      rightCount = std::min(shiftCode - 8, 16);
    } else {
      leftCount = shiftCode;
    }
  }
  std::uint8_t operator()(std::uint8_t sample) const {
    std::uint32_t v = zero ? 0 : sample;
    v = (v << leftCount) & 0xFFFF;
    v = rightCount >= 16 ? 0 : v >> rightCount;
    return ClampToByte(SaturateToInt16(static_cast<std::int16_t>(v) + offset));
  }
};

}  // namespace dvr::yuy2
