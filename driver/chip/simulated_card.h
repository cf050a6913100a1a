#pragma once
// One capture card on the simulated machine: its chip behind a register window on the bus, its
// configuration space, its physical device object on the fake bus and the resources the Plug
// and Play manager assigns it.
#include <memory>

#include "driver/chip/capture_chip.h"
#include "driver/chip/fake_pci_bus.h"
#include "driver/chip/pci_config_space.h"
#include "driver/kernel/io.h"

namespace chip {

struct CardResources {
  kernel::PhysicalAddress registerBase = 0xE8000000;
  kernel::ULONG registerLength = CaptureChip::kWindowLength;
  kernel::ULONG vector = 0x3B;
  kernel::ULONG level = 0x0B;
  kernel::ULONG affinity = 1;
};

class SimulatedCard {
 public:
  SimulatedCard(FakePciBus& bus, ChipKind kind, CardResources resources = {});
  ~SimulatedCard();
  SimulatedCard(const SimulatedCard&) = delete;
  SimulatedCard& operator=(const SimulatedCard&) = delete;

  CaptureChip& Chip() { return chip_; }
  PciConfigSpace& Config() { return config_; }
  kernel::DeviceObject* PhysicalDevice() const { return physicalDevice_; }
  const CardResources& Assigned() const { return resources_; }

  // The start request's resource list: the interrupt, then the register window.
  kernel::ResourceList Resources() const;

 private:
  CaptureChip chip_;
  PciConfigSpace config_;
  CardResources resources_;
  kernel::DeviceObject* physicalDevice_;
};

}  // namespace chip
