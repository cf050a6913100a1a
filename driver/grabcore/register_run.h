#pragma once
// A run of same-width registers at consecutive addresses, reached by register address. The chip
// blocks keep their byte registers in runs instead of one named member per address.
#include <array>
#include <utility>

#include "driver/grabcore/register_access.h"

namespace grabcore {

template <class Register, ULONG First, ULONG Last, ULONG Step = 1>
class RegisterRun {
 public:
  static constexpr ULONG kCount = (Last - First) / Step + 1;

  explicit RegisterRun(UCHAR* window) : registers_(Make(window, std::make_index_sequence<kCount>{})) {}

  static constexpr bool Holds(ULONG address) {
    return address >= First && address <= Last && (address - First) % Step == 0;
  }
  Register& At(ULONG address) { return registers_[(address - First) / Step]; }

 private:
  template <std::size_t... I>
  static std::array<Register, kCount> Make(UCHAR* window, std::index_sequence<I...>) {
    return {Register(window + First + I * Step)...};
  }

  std::array<Register, kCount> registers_;
};

}  // namespace grabcore
