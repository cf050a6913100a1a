/*
 * Reaches configuration space through the host bridge's I/O ports, by mechanism 1 (a 32-bit
 * address register and a data port) or mechanism 2 (enable and forward bytes, with data in the
 * 0xC000 port range). The detected mechanism lives in one file-wide variable. The public read and
 * write detect it through Ready on first use, and try detection again on each call while it stays
 * 0. Every port sequence saves the registers it changes and puts them back.
 */
#include "driver/grabcore/pci_config.h"
#include "driver/kernel/hardware.h"

namespace grabcore {

using namespace kernel;

namespace {
constexpr USHORT kAddressPort = 0xCF8;
constexpr USHORT kForwardPort = 0xCFA;
constexpr USHORT kModePort = 0xCFB;
constexpr USHORT kDataPort = 0xCFC;
constexpr ULONG kEnable = 0x80000000;

// ResetPciConfigMechanism sets this back to 0, so the next port access detects the mechanism
// again.
ULONG mechanism = 0;

// Each port sequence runs with interrupts off on this processor, so nothing here interleaves
// with another sequence on it.
class InterruptsOff {
 public:
  // Copies are deleted, so the saved flags are restored exactly once, when the guard leaves scope.
  InterruptsOff() : flags_(DisableInterrupts()) {}
  ~InterruptsOff() { RestoreInterrupts(flags_); }
  InterruptsOff(const InterruptsOff&) = delete;
  InterruptsOff& operator=(const InterruptsOff&) = delete;

 private:
  ULONG flags_;
};

// One access with the given mechanism; nothing detected here.
bool Access(ULONG using_, ULONG bus, ULONG device, ULONG function, ULONG offset, bool write, USHORT* word) {
  if (using_ == 1) {
    InterruptsOff guard;
    // The offset is dword-aligned here. Its bit 1 picks the 16-bit half below, so offset 0x0A
    // reads dword 0x08 through port 0xCFE.
    ULONG address = kEnable | (bus & 0xFF) << 16 | (device & 0x1F) << 11 | (function & 0x7) << 8 | (offset & 0xFC);
    ULONG saved = ReadPort32(kAddressPort);
    WritePort32(kAddressPort, address);
    auto data = static_cast<USHORT>(kDataPort + (offset & 2));
    if (write)
      WritePort16(data, *word);
    else
      *word = ReadPort16(data);
    WritePort32(kAddressPort, saved);
    return true;
  }
  if (using_ == 2) {
    // Device 16 would carry the port to 0xD000. Device 3 with offset 0x0A gives port 0xC30A.
    if (device > 15) return false;
    InterruptsOff guard;
    UCHAR savedEnable = ReadPort8(kAddressPort);
    UCHAR savedForward = ReadPort8(kForwardPort);
    WritePort8(kForwardPort, static_cast<UCHAR>(bus));
    WritePort8(kAddressPort, static_cast<UCHAR>(0xF0 | (function & 0x7) << 1));
    auto data = static_cast<USHORT>(0xC000 | device << 8 | (offset & 0xFF));
    if (write)
      WritePort16(data, *word);
    else
      *word = ReadPort16(data);
    // The enable byte is cleared before the forward byte is restored, and then its own saved value
    // goes back.
    WritePort8(kAddressPort, 0);
    WritePort8(kForwardPort, savedForward);
    WritePort8(kAddressPort, savedEnable);
    return true;
  }
  return false;
}

// A mechanism is believed only when it finds a host bridge, a display, or an Intel or Compaq
// device on bus 0.
bool ProbeFindsKnownDevice(ULONG using_) {
  for (ULONG device = 0; device <= 255; ++device) {
    for (ULONG function = 0; function <= 7; ++function) {
      USHORT word = 0;
      // A failed access, such as mechanism 2 beyond device 15, skips that function instead of
      // ending the probe.
      if (!Access(using_, 0, device, function, 0x0A, false, &word)) continue;
      if (word == 0x0600 || word == 0x0300) return true;
      if (!Access(using_, 0, device, function, 0x00, false, &word)) continue;
      if (word == 0x8086 || word == 0x0E11) return true;
    }
  }
  return false;
}

bool Ready() {
  if (mechanism == 0) DetectPciConfigMechanism();
  return mechanism != 0;
}
}  // namespace

ULONG PciConfigMechanism() { return mechanism; }

void ResetPciConfigMechanism() { mechanism = 0; }

// Mechanism 1 is tried first: the enable bit must read back from the address port. Mechanism 2 is
// tried only when mechanism 1 fails either test, and both of its bytes must read back as 0.
void DetectPciConfigMechanism() {
  ULONG readBack;
  {
    InterruptsOff guard;
    WritePort8(kModePort, 1);
    ULONG saved = ReadPort32(kAddressPort);
    WritePort32(kAddressPort, kEnable);
    readBack = ReadPort32(kAddressPort);
    WritePort32(kAddressPort, saved);
  }
  if (readBack == kEnable) {
    mechanism = 1;
    if (ProbeFindsKnownDevice(1)) return;
  }
  UCHAR enable, forward;
  {
    InterruptsOff guard;
    WritePort8(kModePort, 0);
    WritePort8(kAddressPort, 0);
    WritePort8(kForwardPort, 0);
    enable = ReadPort8(kAddressPort);
    forward = ReadPort8(kForwardPort);
  }
  if (enable == 0 && forward == 0) {
    mechanism = 2;
    if (ProbeFindsKnownDevice(2)) return;
  }
  // This is reached only when neither probe found a device, so a mechanism set above is withdrawn.
  mechanism = 0;
}

bool ReadPciConfigByPort(ULONG bus, ULONG device, ULONG function, ULONG offset, USHORT* word) {
  return Ready() && Access(mechanism, bus, device, function, offset, false, word);
}

bool WritePciConfigByPort(ULONG bus, ULONG device, ULONG function, ULONG offset, USHORT word) {
  return Ready() && Access(mechanism, bus, device, function, offset, true, &word);
}

}  // namespace grabcore
