/*
 * Holds one function's 256 configuration bytes and reads and writes them either as raw byte runs
 * or as little-endian values of 1 to 4 bytes, the value forms packing into a four-byte buffer and
 * passing through the byte forms. The constructor and CaptureCard fill in the identity fields
 * through that same Write path, so a header value lands exactly as a later Read would return it.
 */
#include "driver/chip/pci_config_space.h"

namespace chip {

using kernel::UCHAR;
using kernel::ULONG;

PciConfigSpace::PciConfigSpace(kernel::USHORT vendorId, kernel::USHORT deviceId, ULONG classCode) {
  Write(0x00, 2, vendorId);
  Write(0x02, 2, deviceId);
  // The class code fills the top three bytes of the dword at 0x08 and revision 1 the lowest:
  // 0x048000 becomes 0x04800001, so 0x08 holds 0x01, 0x09 0x00, 0x0A 0x80 and 0x0B 0x04.
  Write(0x08, 4, classCode << 8 | 0x01);  // class, subclass, programming interface; revision 1
}

PciConfigSpace PciConfigSpace::CaptureCard(ChipKind kind, kernel::PhysicalAddress registerBase) {
  PciConfigSpace space(kPhilipsVendorId, DeviceId(kind), 0x048000);  // multimedia, other
  space.Write(0x04, 2, 0x0006);                                      // memory space, bus master
  // The bus address is cut to 32 bits to fit the dword at 0x10.
  space.Write(0x10, 4, static_cast<ULONG>(registerBase));
  space.Write(0x3D, 1, 0x01);  // interrupt pin A
  return space;
}

void PciConfigSpace::Read(ULONG offset, void* buffer, ULONG length) const {
  auto out = static_cast<UCHAR*>(buffer);
  // Each byte is checked alone, so a run straddling 0x100 returns its in-range bytes and 0xFF for
  // the rest.
  for (ULONG i = 0; i < length; ++i) out[i] = offset + i < bytes_.size() ? bytes_[offset + i] : 0xFF;
}

void PciConfigSpace::Write(ULONG offset, const void* buffer, ULONG length) {
  auto in = static_cast<const UCHAR*>(buffer);
  for (ULONG i = 0; i < length; ++i)
    if (offset + i < bytes_.size()) bytes_[offset + i] = in[i];
}

ULONG PciConfigSpace::Read(ULONG offset, int width) const {
  UCHAR bytes[4] = {};
  // The scratch buffer holds four bytes, so width must be at most 4.
  Read(offset, bytes, static_cast<ULONG>(width));
  // Bytes beyond width stay 0, so Read(0x0A, 2) on a 0x04800001 class dword gives 0x0480.
  return ULONG{bytes[0]} | ULONG{bytes[1]} << 8 | ULONG{bytes[2]} << 16 | ULONG{bytes[3]} << 24;
}

void PciConfigSpace::Write(ULONG offset, int width, ULONG value) {
  UCHAR bytes[4] = {static_cast<UCHAR>(value), static_cast<UCHAR>(value >> 8), static_cast<UCHAR>(value >> 16),
                    static_cast<UCHAR>(value >> 24)};
  Write(offset, bytes, static_cast<ULONG>(width));
}

}  // namespace chip
