#pragma once
// Register windows and I/O ports. A driver maps a device's memory resource and reads and writes
// its registers through these routines only; the simulated chip behind the window sees every
// access with its width. Ports are served the same way by simulated port devices.
#include <vector>

#include "driver/kernel/types.h"

namespace kernel {

enum class CachingType { NonCached, Cached };

// Maps length bytes of bus memory at address; null when nothing answers there or the mapping
// cannot be made. Each mapping is tracked until unmapped.
void* MapIoSpace(PhysicalAddress address, ULONG length, CachingType caching);
void UnmapIoSpace(void* base, ULONG length);

UCHAR ReadRegister8(volatile void* address);
USHORT ReadRegister16(volatile void* address);
ULONG ReadRegister32(volatile void* address);
void WriteRegister8(volatile void* address, UCHAR value);
void WriteRegister16(volatile void* address, USHORT value);
void WriteRegister32(volatile void* address, ULONG value);

UCHAR ReadPort8(USHORT port);
USHORT ReadPort16(USHORT port);
ULONG ReadPort32(USHORT port);
void WritePort8(USHORT port, UCHAR value);
void WritePort16(USHORT port, USHORT value);
void WritePort32(USHORT port, ULONG value);

// Interrupts of the current processor; the returned flags restore the previous state.
ULONG DisableInterrupts();
void RestoreInterrupts(ULONG flags);
bool InterruptsEnabled();

// What the simulated hardware implements to sit behind a register window.
class MmioDevice {
 public:
  virtual ~MmioDevice() = default;
  virtual ULONG MmioRead(ULONG offset, int width) = 0;
  virtual void MmioWrite(ULONG offset, int width, ULONG value) = 0;
};

// A device that masters the bus: the kernel asks it, when a request hands a buffer back, whether
// it is still aimed at any of the buffer's frames (a driver must re-aim it first).
class BusMaster {
 public:
  virtual ~BusMaster() = default;
  virtual bool AimedAt(const std::vector<ULONG64>& frames) = 0;
};

// What a simulated device implements to answer I/O ports.
class PortDevice {
 public:
  virtual ~PortDevice() = default;
  virtual bool Claims(USHORT port) const = 0;
  virtual ULONG PortRead(USHORT port, int width) = 0;
  virtual void PortWrite(USHORT port, int width, ULONG value) = 0;
};

}  // namespace kernel
