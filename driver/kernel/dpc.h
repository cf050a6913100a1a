#pragma once
// Deferred procedure calls: work an interrupt routine queues to run later at dispatch level.
// Queued calls run when the kernel's DPC runner is driven (tests do it step by step) or when a
// flush is asked for.
#include "driver/kernel/types.h"

namespace kernel {

struct Dpc;
using DeferredRoutine = void (*)(Dpc* dpc, void* context, void* argument1, void* argument2);

struct Dpc {
  DeferredRoutine Routine = nullptr;
  void* Context = nullptr;
  void* Argument1 = nullptr;
  void* Argument2 = nullptr;
  bool Queued = false;
};

void InitializeDpc(Dpc* dpc, DeferredRoutine routine, void* context);
// False when the call was already queued (it then runs once).
bool InsertQueueDpc(Dpc* dpc, void* argument1, void* argument2);
bool RemoveQueuedDpc(Dpc* dpc);
// Runs every queued call before returning.
void FlushQueuedDpcs();

}  // namespace kernel
