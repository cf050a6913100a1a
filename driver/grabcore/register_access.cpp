/*
 * Implements register reads and writes through the kernel's mapped-register accessors, and bit
 * fields as a read-modify-write of their target register.
 */
#include "driver/grabcore/register_access.h"

#include "driver/kernel/hardware.h"

namespace grabcore {

// Reads never touch the cached value; only writes set it.
ULONG Register8::Read() { return kernel::ReadRegister8(address_); }

ULONG Register8::Write(ULONG value) {
  cached_ = value;
  kernel::WriteRegister8(address_, static_cast<UCHAR>(value));
  return value;
}

ULONG Register16::Read() { return kernel::ReadRegister16(address_); }

ULONG Register16::Write(ULONG value) {
  cached_ = value;
  kernel::WriteRegister16(address_, static_cast<kernel::USHORT>(value));
  return value;
}

ULONG Register32::Read() { return kernel::ReadRegister32(address_); }

ULONG Register32::Write(ULONG value) {
  cached_ = value;
  kernel::WriteRegister32(address_, value);
  return value;
}

// Shifts are masked so that a shift of 32 or a 32-bit field stays defined.
ULONG BitField::Mask() const {
  unsigned shift = shift_ & 31u;
  // A width of 4 at shift 4 gives 0xF << 4 = 0xF0.
  ULONG low = width_ >= 32 ? 0xFFFFFFFFu : (ULONG{1} << width_) - 1;
  return low << shift;
}

ULONG BitField::Read() {
  unsigned shift = shift_ & 31u;
  ULONG value = target_->Read() >> shift;
  return width_ >= 32 ? value : value & ((ULONG{1} << width_) - 1);
}

ULONG BitField::Write(ULONG value) {
  // The field caches the value as given, before masking, while the target caches the whole
  // register value it receives.
  cached_ = value;
  ULONG mask = Mask();
  // Value bits beyond the width are dropped by the mask. If the register reads 0x01, writing 1 to
  // bit 7 gives 0x81.
  target_->Write(((value << (shift_ & 31u)) & mask) | (target_->Read() & ~mask));
  return value;
}

}  // namespace grabcore
