// Fixed-point tables of the portable YUV-to-RGB conversions (13 fraction bits).
//
// Computed at compile time, so they hold their values before any conversion can run and are
// never written afterwards; several decoder threads read them at once.
#pragma once

#include <array>
#include <cstdint>

namespace dvr::dsp {

using ColourTable = std::array<std::int32_t, 256>;

constexpr ColourTable MakeColourTable(std::int32_t factor, std::int32_t offset) {
  ColourTable t{};
  for (int i = 0; i < 256; ++i) t[i] = factor * (i - offset);
  return t;
}

inline constexpr ColourTable LumaScaleTable = MakeColourTable(9535, 16);     // 1.164
inline constexpr ColourTable BlueFromUTable = MakeColourTable(16531, 128);   // 2.018
inline constexpr ColourTable GreenFromUTable = MakeColourTable(3203, 128);   // 0.391
inline constexpr ColourTable GreenFromVTable = MakeColourTable(6660, 128);   // 0.813
inline constexpr ColourTable RedFromVTable = MakeColourTable(13074, 128);    // 1.596

}  // namespace dvr::dsp
