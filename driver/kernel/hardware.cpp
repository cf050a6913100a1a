/*
 * Simulates the machine's register and port access for the driver under test. MapIoSpace hands out
 * a fresh buffer whose address stands for the mapped window. Register reads and writes turn a
 * window address back into a bus address through that mapping, then into an offset on the attached
 * MMIO device that covers it. Port accesses go to the first attached port device that claims the
 * port. Bad accesses are recorded as faults in the shared kernel state rather than crashing, and
 * the interrupt flag is a per-thread boolean.
 */
#include "driver/kernel/hardware.h"

#include <algorithm>
#include <string>

#include "driver/kernel/kernel_state.h"

namespace kernel {
namespace {
// Per thread and starting enabled, so each test thread has its own flag.
thread_local bool interruptsEnabled = true;

// A null device means the access could not be resolved.
struct Target {
  MmioDevice* device = nullptr;
  ULONG offset = 0;
};

// Finds the chip register behind a window address; a fault when the access is outside every
// mapping or runs past the end of its window.
Target Resolve(volatile void* address, int width, const char* what) {
  KernelState& state = State();
  auto at = reinterpret_cast<std::uintptr_t>(address);
  std::lock_guard lock(state.mutex);
  // upper_bound finds the first window starting after the address; stepping back gives the window
  // that starts at or below it, if there is one.
  auto mapping = state.mappings.upper_bound(at);
  if (mapping != state.mappings.begin()) {
    --mapping;
    std::uintptr_t offset = at - mapping->first;
    // The whole access must fit: in a 0x1000-byte window, a 4-byte access at offset 0xFFE ends at
    // 0x1002 and counts as outside.
    if (offset + width <= mapping->second.length) {
      PhysicalAddress bus = mapping->second.bus + offset;
      for (const MmioRegion& region : state.mmio) {
        if (bus >= region.base && bus + width <= region.base + region.length)
          return Target{region.device, static_cast<ULONG>(bus - region.base)};
      }
      // The window is still mapped but no attached region covers it, as after DetachMmio.
      state.faults.push_back(std::string("register ") + what + " through a window whose hardware is gone");
      return {};
    }
  }
  state.faults.push_back(std::string("register ") + what + " outside every mapped window");
  return {};
}

ULONG ReadRegister(volatile void* address, int width) {
  // The device is called only after Resolve has released the mutex.
  Target target = Resolve(address, width, "read");
  // An unresolved read returns all ones, the value of a bus where nothing answers.
  if (target.device == nullptr) return 0xFFFFFFFFu;
  return target.device->MmioRead(target.offset, width);
}

void WriteRegister(volatile void* address, int width, ULONG value) {
  Target target = Resolve(address, width, "write");
  if (target.device != nullptr) target.device->MmioWrite(target.offset, width, value);
}

PortDevice* PortOwner(USHORT port) {
  KernelState& state = State();
  std::lock_guard lock(state.mutex);
  // The first device in attach order that claims the port wins.
  for (PortDevice* device : state.ports)
    if (device->Claims(port)) return device;
  return nullptr;
}

ULONG ReadPort(USHORT port, int width) {
  PortDevice* device = PortOwner(port);
  // Width 4 is special-cased because shifting 1u by 32 is undefined; width 1 gives 0xFF and width
  // 2 gives 0xFFFF.
  if (device == nullptr) return width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;  // nothing answers
  return device->PortRead(port, width);
}

void WritePort(USHORT port, int width, ULONG value) {
  // A write to an unclaimed port is dropped.
  if (PortDevice* device = PortOwner(port)) device->PortWrite(port, width, value);
}
}  // namespace

void Kernel::AttachMmio(PhysicalAddress base, ULONG length, MmioDevice* device) {
  std::lock_guard lock(state_->mutex);
  state_->mmio.push_back(MmioRegion{base, length, device});
}

void Kernel::DetachMmio(PhysicalAddress base) {
  std::lock_guard lock(state_->mutex);
  // Removes every region with this base. Mappings over it remain, and later accesses through them
  // fault.
  std::erase_if(state_->mmio, [base](const MmioRegion& region) { return region.base == base; });
}

void Kernel::AttachBusMaster(BusMaster* device) {
  std::lock_guard lock(state_->mutex);
  state_->busMasters.push_back(device);
}

void Kernel::DetachBusMaster(BusMaster* device) {
  std::lock_guard lock(state_->mutex);
  std::erase(state_->busMasters, device);
}

void Kernel::AttachPorts(PortDevice* device) {
  std::lock_guard lock(state_->mutex);
  state_->ports.push_back(device);
}

void Kernel::DetachPorts(PortDevice* device) {
  std::lock_guard lock(state_->mutex);
  std::erase(state_->ports, device);
}

void* MapIoSpace(PhysicalAddress address, ULONG length, CachingType) {
  KernelState& state = State();
  std::lock_guard lock(state.mutex);
  // A zero length maps nothing.
  if (length == 0) return nullptr;
  // The whole requested range must lie inside one attached region, or the mapping fails with null.
  bool backed = std::any_of(state.mmio.begin(), state.mmio.end(), [&](const MmioRegion& region) {
    return address >= region.base && address + length <= region.base + region.length;
  });
  if (!backed) return nullptr;
  MappingRecord record;
  // The buffer's address only gives the window a unique base for Resolve to look up; register
  // accesses go to the device, not to this memory.
  record.shadow = std::make_unique<UCHAR[]>(length);
  record.length = length;
  record.bus = address;
  void* base = record.shadow.get();
  state.mappings.emplace(reinterpret_cast<std::uintptr_t>(base), std::move(record));
  return base;
}

void UnmapIoSpace(void* base, ULONG length) {
  KernelState& state = State();
  std::lock_guard lock(state.mutex);
  auto found = state.mappings.find(reinterpret_cast<std::uintptr_t>(base));
  if (found == state.mappings.end()) {
    state.faults.push_back("unmapping a window that is not mapped (unmapped twice?)");
    return;
  }
  // A wrong length is recorded as a fault, but the window is still removed.
  if (found->second.length != length) state.faults.push_back("unmapping a window with the wrong length");
  state.mappings.erase(found);
}

// The narrow versions truncate the 32-bit result, so an unresolved byte read gives 0xFF.
UCHAR ReadRegister8(volatile void* address) { return static_cast<UCHAR>(ReadRegister(address, 1)); }
USHORT ReadRegister16(volatile void* address) { return static_cast<USHORT>(ReadRegister(address, 2)); }
ULONG ReadRegister32(volatile void* address) { return ReadRegister(address, 4); }
void WriteRegister8(volatile void* address, UCHAR value) { WriteRegister(address, 1, value); }
void WriteRegister16(volatile void* address, USHORT value) { WriteRegister(address, 2, value); }
void WriteRegister32(volatile void* address, ULONG value) { WriteRegister(address, 4, value); }

UCHAR ReadPort8(USHORT port) { return static_cast<UCHAR>(ReadPort(port, 1)); }
USHORT ReadPort16(USHORT port) { return static_cast<USHORT>(ReadPort(port, 2)); }
ULONG ReadPort32(USHORT port) { return ReadPort(port, 4); }
void WritePort8(USHORT port, UCHAR value) { WritePort(port, 1, value); }
void WritePort16(USHORT port, USHORT value) { WritePort(port, 2, value); }
void WritePort32(USHORT port, ULONG value) { WritePort(port, 4, value); }

// Returns the previous state in bit 0, so RestoreInterrupts can put nested disables back in order.
ULONG DisableInterrupts() {
  ULONG flags = interruptsEnabled ? 1u : 0u;
  interruptsEnabled = false;
  return flags;
}

void RestoreInterrupts(ULONG flags) { interruptsEnabled = (flags & 1u) != 0; }

bool InterruptsEnabled() { return interruptsEnabled; }

}  // namespace kernel
