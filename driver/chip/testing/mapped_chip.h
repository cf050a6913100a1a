#pragma once
// A simulated chip on the bus with its register window mapped, for tests that talk to the chip
// through the register routines without a whole card and driver.
#include "driver/chip/capture_chip.h"
#include "driver/kernel/hardware.h"
#include "driver/kernel/kernel.h"

namespace chip::testing {

class MappedChip {
 public:
  static constexpr kernel::PhysicalAddress kBase = 0xE8000000;

  explicit MappedChip(ChipKind kind = ChipKind::Saa7134) : chip_(kind) {
    kernel::Kernel::Current().AttachMmio(kBase, CaptureChip::kWindowLength, &chip_);
    window_ = static_cast<kernel::UCHAR*>(
        kernel::MapIoSpace(kBase, CaptureChip::kWindowLength, kernel::CachingType::NonCached));
  }
  ~MappedChip() {
    kernel::UnmapIoSpace(window_, CaptureChip::kWindowLength);
    kernel::Kernel::Current().DetachMmio(kBase);
  }
  MappedChip(const MappedChip&) = delete;
  MappedChip& operator=(const MappedChip&) = delete;

  CaptureChip& Chip() { return chip_; }
  kernel::UCHAR* Window() const { return window_; }

 private:
  CaptureChip chip_;
  kernel::UCHAR* window_ = nullptr;
};

}  // namespace chip::testing
