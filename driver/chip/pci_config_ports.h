#pragma once
// The host bridge's configuration-port mechanisms: mechanism 1 (address dword at 0xCF8, data at
// 0xCFC-0xCFF), mechanism 2 (enable byte at 0xCF8, forward byte at 0xCFA, data in 0xC000-0xCFFF)
// or neither. It logs every port access and notes any made with interrupts enabled.
#include <map>
#include <tuple>
#include <vector>

#include "driver/chip/pci_config_space.h"
#include "driver/kernel/hardware.h"

namespace chip {

enum class ConfigMechanism { None, One, Two };

struct PortAccess {
  bool write = false;
  kernel::USHORT port = 0;
  int width = 0;
  kernel::ULONG value = 0;
  friend bool operator==(const PortAccess&, const PortAccess&) = default;
};

class PciConfigPorts final : public kernel::PortDevice {
 public:
  explicit PciConfigPorts(ConfigMechanism mechanism);
  ~PciConfigPorts() override;
  PciConfigPorts(const PciConfigPorts&) = delete;
  PciConfigPorts& operator=(const PciConfigPorts&) = delete;

  // A function the bridge answers for; the space is the caller's.
  void AddFunction(int bus, int device, int function, PciConfigSpace* space);

  bool Claims(kernel::USHORT port) const override;
  kernel::ULONG PortRead(kernel::USHORT port, int width) override;
  void PortWrite(kernel::USHORT port, int width, kernel::ULONG value) override;

  const std::vector<PortAccess>& Log() const { return log_; }
  void ClearLog() { log_.clear(); }
  int AccessesWithInterruptsEnabled() const { return unguarded_; }
  kernel::ULONG AddressRegister() const { return address_; }

 private:
  PciConfigSpace* Find(int bus, int device, int function) const;
  kernel::ULONG ConfigRead(PciConfigSpace* space, kernel::ULONG offset, int width) const;

  ConfigMechanism mechanism_;
  std::map<std::tuple<int, int, int>, PciConfigSpace*> functions_;
  std::vector<PortAccess> log_;
  int unguarded_ = 0;
  kernel::ULONG address_ = 0;      // mechanism 1 address register
  kernel::UCHAR enable_ = 0;       // mechanism 2 configuration-space enable register
  kernel::UCHAR forward_ = 0;      // mechanism 2 forward (bus) register
};

}  // namespace chip
