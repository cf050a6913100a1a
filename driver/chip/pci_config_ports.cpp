/*
 * Emulates the host bridge's configuration ports for the port access layer: the constructor
 * attaches it to the kernel's port space and the destructor detaches it, so it answers only while
 * alive. Functions are looked up by bus, device and function in a map of caller-owned spaces;
 * absent functions read as all ones and ignore writes. Mechanism 1 decodes the target from the
 * latched address dword, mechanism 2 from the enable and forward bytes plus the data port number.
 * Every access is logged, and those made while interrupts are enabled are counted.
 */
#include "driver/chip/pci_config_ports.h"

#include "driver/kernel/kernel.h"

namespace chip {

using kernel::UCHAR;
using kernel::ULONG;
using kernel::USHORT;

namespace {
constexpr USHORT kAddressPort = 0xCF8;
constexpr USHORT kForwardPort = 0xCFA;
constexpr USHORT kDataPort = 0xCFC;
// The address register keeps the enable bit 31 and bits 2-23; reserved bits 24-30 and the two low
// bits are dropped, so the register number stays dword-aligned.
constexpr ULONG kMechanism1Writable = 0x80FFFFFC;

// Example: width 2 gives 0xFFFF, the value a read of an absent function returns.
ULONG AllOnes(int width) { return width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1; }
}  // namespace

PciConfigPorts::PciConfigPorts(ConfigMechanism mechanism) : mechanism_(mechanism) {
  kernel::Kernel::Current().AttachPorts(this);
}

PciConfigPorts::~PciConfigPorts() { kernel::Kernel::Current().DetachPorts(this); }

void PciConfigPorts::AddFunction(int bus, int device, int function, PciConfigSpace* space) {
  functions_[{bus, device, function}] = space;
}

PciConfigSpace* PciConfigPorts::Find(int bus, int device, int function) const {
  auto found = functions_.find({bus, device, function});
  return found == functions_.end() ? nullptr : found->second;
}

ULONG PciConfigPorts::ConfigRead(PciConfigSpace* space, ULONG offset, int width) const {
  return space == nullptr ? AllOnes(width) : space->Read(offset, width);
}

bool PciConfigPorts::Claims(USHORT port) const {
  switch (mechanism_) {
    case ConfigMechanism::One:
      return port >= kAddressPort && port < kDataPort + 4;
    case ConfigMechanism::Two:
      return port == kAddressPort || port == kForwardPort || (port >= 0xC000 && port <= 0xCFFF);
    case ConfigMechanism::None:
      break;
  }
  return false;
}

ULONG PciConfigPorts::PortRead(USHORT port, int width) {
  // Counted before the access is decoded, so every access counts, even one that hits nothing.
  if (kernel::InterruptsEnabled()) ++unguarded_;
  ULONG value = AllOnes(width);
  if (mechanism_ == ConfigMechanism::One) {
    // Only a dword access at 0xCF8 reads the address register; any other access there, or to
    // 0xCF9-0xCFB, reads as all ones.
    if (port == kAddressPort && width == 4) {
      value = address_;
    } else if (port >= kDataPort && (address_ & 0x80000000u)) {
      int bus = (address_ >> 16) & 0xFF, device = (address_ >> 11) & 0x1F, function = (address_ >> 8) & 0x7;
      // The byte within the data port is added to the register, e.g. address 0x80001808 and a
      // 2-byte read at 0xCFE target bus 0, device 3, function 0, offset 0x0A.
      value = ConfigRead(Find(bus, device, function), (address_ & 0xFC) + (port - kDataPort), width);
    }
  } else if (mechanism_ == ConfigMechanism::Two) {
    if (port == kAddressPort && width == 1) {
      value = enable_;
    } else if (port == kForwardPort && width == 1) {
      value = forward_;
    } else if (port >= 0xC000 && (enable_ & 0xF0) != 0) {
      int device = (port >> 8) & 0xF, function = (enable_ >> 1) & 0x7;
      value = ConfigRead(Find(forward_, device, function), port & 0xFF, width);
    }
  }
  log_.push_back({false, port, width, value});
  return value;
}

void PciConfigPorts::PortWrite(USHORT port, int width, ULONG value) {
  if (kernel::InterruptsEnabled()) ++unguarded_;
  // Writes are logged before they are decoded, including those that reach no function.
  log_.push_back({true, port, width, value});
  if (mechanism_ == ConfigMechanism::One) {
    if (port == kAddressPort && width == 4) {
      address_ = value & kMechanism1Writable;
    } else if (port >= kDataPort && (address_ & 0x80000000u)) {
      int bus = (address_ >> 16) & 0xFF, device = (address_ >> 11) & 0x1F, function = (address_ >> 8) & 0x7;
      if (PciConfigSpace* space = Find(bus, device, function))
        space->Write((address_ & 0xFC) + (port - kDataPort), width, value);
    }
  } else if (mechanism_ == ConfigMechanism::Two) {
    if (port == kAddressPort && width == 1) {
      enable_ = static_cast<UCHAR>(value);
    } else if (port == kForwardPort && width == 1) {
      forward_ = static_cast<UCHAR>(value);
    } else if (port >= 0xC000 && (enable_ & 0xF0) != 0) {
      int device = (port >> 8) & 0xF, function = (enable_ >> 1) & 0x7;
      if (PciConfigSpace* space = Find(forward_, device, function)) space->Write(port & 0xFF, width, value);
    }
  }
}

}  // namespace chip
