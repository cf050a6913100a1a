/*
 * Builds one card from a chip, its configuration space and its resources, hooking the chip into
 * the current kernel as a memory-mapped register window at registerBase and as a bus master, then
 * adding the configuration space to the fake bus, which hands back the physical device object. The
 * destructor detaches the chip from the kernel in the reverse order. Resources turns the stored
 * CardResources into a single full descriptor.
 */
#include "driver/chip/simulated_card.h"

#include "driver/kernel/kernel.h"

namespace chip {

SimulatedCard::SimulatedCard(FakePciBus& bus, ChipKind kind, CardResources resources)
    : chip_(kind), config_(PciConfigSpace::CaptureCard(kind, resources.registerBase)), resources_(resources) {
  kernel::Kernel::Current().AttachMmio(resources_.registerBase, resources_.registerLength, &chip_);
  kernel::Kernel::Current().AttachBusMaster(&chip_);
  chip_.SetInterruptVector(resources_.vector);
  // Adding the function last means the bus only sees a card whose chip is already reachable at its
  // window and vector.
  physicalDevice_ = bus.AddFunction(&config_);
}

SimulatedCard::~SimulatedCard() {
  kernel::Kernel::Current().DetachBusMaster(&chip_);
  kernel::Kernel::Current().DetachMmio(resources_.registerBase);
}

kernel::ResourceList SimulatedCard::Resources() const {
  kernel::FullResourceDescriptor full;
  kernel::PartialResource interrupt;
  // The interrupt goes first and the memory window second; tests depend on this order.
  interrupt.Type = kernel::ResourceTypeInterrupt;
  interrupt.Interrupt.Level = resources_.level;
  interrupt.Interrupt.Vector = resources_.vector;
  interrupt.Interrupt.Affinity = resources_.affinity;
  full.Partial.push_back(interrupt);
  kernel::PartialResource memory;
  memory.Type = kernel::ResourceTypeMemory;
  memory.Memory.Start = resources_.registerBase;
  memory.Memory.Length = resources_.registerLength;
  full.Partial.push_back(memory);
  kernel::ResourceList list;
  list.List.push_back(full);
  return list;
}

}  // namespace chip
