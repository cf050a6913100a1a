#pragma once
// Connecting an interrupt service routine to an interrupt line, and running code synchronised
// with it. The simulated hardware raises lines through the kernel (Kernel::RaiseInterrupt).
#include "driver/kernel/types.h"

namespace kernel {

struct InterruptObject;
struct SpinLock;

using ServiceRoutine = bool (*)(InterruptObject* interrupt, void* context);
using SynchronizeRoutine = bool (*)(void* context);

enum class InterruptMode { LevelSensitive, Latched };

struct InterruptConnection {
  ServiceRoutine Routine = nullptr;
  void* Context = nullptr;
  SpinLock* Lock = nullptr;
  ULONG Vector = 0;
  KIRQL Irql = 0;
  KIRQL SynchronizeIrql = 0;
  InterruptMode Mode = InterruptMode::LevelSensitive;
  bool Shared = false;
  ULONG Affinity = 0;
  bool FloatingSave = false;
};

NTSTATUS ConnectInterrupt(InterruptObject** interrupt, const InterruptConnection& connection);
void DisconnectInterrupt(InterruptObject* interrupt);
// Runs the routine with the interrupt's lock held, so it never overlaps the service routine.
bool SynchronizeExecution(InterruptObject* interrupt, SynchronizeRoutine routine, void* context);

}  // namespace kernel
