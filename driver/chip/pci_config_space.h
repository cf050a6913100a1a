#pragma once
// The 256-byte PCI configuration space of one function: the identity the bus driver reports for
// a capture card (or any other function the configuration ports should find).
#include <array>

#include "driver/chip/chip_kind.h"
#include "driver/kernel/types.h"

namespace chip {

class PciConfigSpace {
 public:
  PciConfigSpace(kernel::USHORT vendorId, kernel::USHORT deviceId, kernel::ULONG classCode);
  // A capture card of the kind, its registers at the given bus address.
  static PciConfigSpace CaptureCard(ChipKind kind, kernel::PhysicalAddress registerBase);

  // Byte-wise access; bytes beyond the space read as 0xFF and are not written.
  void Read(kernel::ULONG offset, void* buffer, kernel::ULONG length) const;
  void Write(kernel::ULONG offset, const void* buffer, kernel::ULONG length);
  kernel::ULONG Read(kernel::ULONG offset, int width) const;
  void Write(kernel::ULONG offset, int width, kernel::ULONG value);

 private:
  std::array<kernel::UCHAR, 256> bytes_{};
};

}  // namespace chip
