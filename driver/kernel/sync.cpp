/*
 * Implements the simulated kernel's synchronization: per-thread interrupt level, the cancel lock,
 * spin locks, events, remove locks, DPC queueing and interrupt connection. Each thread keeps its
 * own level in a thread-local variable. Lock and dispatch paths raise that level around the work
 * and restore the caller's value afterwards. A call made at a forbidden level is reported through
 * RecordFault and then carried on with, not stopped. Shared queues sit in the kernel state, each
 * behind its own mutex, and WaitForEvent drains deferred work and DPCs on the waiting thread so
 * that single-threaded tests still finish.
 */
#include "driver/kernel/sync.h"

#include <chrono>

#include "driver/kernel/dpc.h"
#include "driver/kernel/interrupt.h"
#include "driver/kernel/kernel_state.h"

namespace kernel {
namespace {
// Every thread starts at passive level. Only this file can change the value, since it is in an
// unnamed namespace.
thread_local KIRQL currentIrql = PASSIVE_LEVEL;
// A wait with no time-out that nothing can end would hang the test; it gives up after this.
constexpr auto kHopelessWait = std::chrono::seconds(10);
}  // namespace

KIRQL CurrentIrql() { return currentIrql; }

namespace {
// This flag is per thread, so a release from a thread that never acquired the lock is reported
// instead of unlocking a mutex it does not own.
thread_local bool holdingCancelLock = false;
}  // namespace

// Takes the single shared cancel mutex and lifts the level to at least dispatch, returning the
// prior level for the matching release. Above dispatch it records a fault but still takes the
// lock.
KIRQL AcquireCancelSpinLock() {
  if (currentIrql > DISPATCH_LEVEL) RecordFault("cancel spin lock taken at interrupt level");
  State().cancelMutex.lock();
  holdingCancelLock = true;
  KIRQL previous = currentIrql;
  // std::max leaves a thread already above dispatch at its own level, while a passive thread rises
  // to dispatch.
  currentIrql = std::max(currentIrql, DISPATCH_LEVEL);
  return previous;
}

void ReleaseCancelSpinLock(KIRQL previous) {
  // Returning early leaves both the mutex and the level untouched, so a stray release cannot
  // unlock the lock out from under its holder.
  if (!holdingCancelLock) {
    RecordFault("cancel spin lock released by a thread that does not hold it");
    return;
  }
  holdingCancelLock = false;
  State().cancelMutex.unlock();
  currentIrql = previous;
}

bool HoldingCancelSpinLock() { return holdingCancelLock; }

KIRQL RaiseIrql(KIRQL level) {
  KIRQL previous = currentIrql;
  // A drop in level requested through RaiseIrql is reported but still applied, so the level
  // becomes whatever was asked.
  if (level < previous) RecordFault("raising to a lower level");
  currentIrql = level;
  return previous;
}

// No check is made, so passing the value RaiseIrql returned is what puts the caller back where it
// was.
void LowerIrql(KIRQL level) { currentIrql = level; }

// ---- spin locks ----

void InitializeSpinLock(SpinLock*) {}

KIRQL AcquireSpinLock(SpinLock* lock) {
  KIRQL previous = currentIrql;
  // An ordinary spin lock raises only to dispatch level; the interrupt routine cannot wait for
  // one the code it interrupted holds.
  if (currentIrql > DISPATCH_LEVEL) RecordFault("spin lock taken at interrupt level");
  // The waiters count goes up before blocking and down once the mutex is held, so a test can poll
  // it to see that a thread is stuck on this lock.
  ++lock->waiters;
  lock->mutex.lock();
  --lock->waiters;
  if (currentIrql < DISPATCH_LEVEL) currentIrql = DISPATCH_LEVEL;
  return previous;
}

// The level returns to the value passed in, which should be the one AcquireSpinLock returned; any
// other value leaves the thread at that level.
void ReleaseSpinLock(SpinLock* lock, KIRQL previous) {
  lock->mutex.unlock();
  currentIrql = previous;
}

// For callers already at dispatch level: it takes the mutex without touching the level and reports
// a fault if the level is below or above dispatch.
void AcquireSpinLockAtDpcLevel(SpinLock* lock) {
  if (currentIrql < DISPATCH_LEVEL) RecordFault("spin lock taken at DPC level from below dispatch level");
  if (currentIrql > DISPATCH_LEVEL) RecordFault("spin lock taken at interrupt level");
  lock->mutex.lock();
}

void ReleaseSpinLockFromDpcLevel(SpinLock* lock) { lock->mutex.unlock(); }

// ---- events ----

void InitializeEvent(Event* event, EventType type, bool signaled) {
  std::lock_guard guard(event->mutex);
  event->type = type;
  event->signaled = signaled;
}

// Returns 1 if the event was already signalled, else 0; the priority increment and wait flag are
// ignored. notify_all wakes every waiter, and for a synchronization event the first waiter to see
// the flag clears it.
LONG SetEvent(Event* event, KPRIORITY, bool) {
  std::lock_guard guard(event->mutex);
  LONG previous = event->signaled ? 1 : 0;
  event->signaled = true;
  event->changed.notify_all();
  return previous;
}

void ClearEvent(Event* event) {
  std::lock_guard guard(event->mutex);
  event->signaled = false;
}

NTSTATUS WaitForEvent(Event* event, const LONG64* timeout100ns) {
  // A zero time-out only polls, so it is allowed above passive level; a null or non-zero time-out
  // there is a fault.
  if (currentIrql > PASSIVE_LEVEL && (timeout100ns == nullptr || *timeout100ns != 0))
    RecordFault("waiting above passive level");
  using Clock = std::chrono::steady_clock;
  // A null time-out becomes the ten-second limit. Negative values clamp to zero, and others
  // convert at 100 ns per unit, so 50000 units give 5,000,000 ns, or 5 ms.
  auto limit = timeout100ns == nullptr ? kHopelessWait
                                       : std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::nanoseconds(std::max<LONG64>(0, *timeout100ns) * 100));
  auto deadline = Clock::now() + limit;
  Kernel& kernel = Kernel::Current();
  for (;;) {
    {
      std::unique_lock guard(event->mutex);
      if (event->signaled) {
        // A synchronization event resets on the wait that consumes it, so one SetEvent releases
        // one waiter; a notification event stays signalled.
        if (event->type == EventType::Synchronization) event->signaled = false;
        return STATUS_SUCCESS;
      }
    }
    // Whatever the simulated world still has to do may be what signals the event.
    if (kernel.RunDeferred() > 0 || kernel.RunDpcs() > 0) continue;
    // With nothing left to run, the thread sleeps at most 5 ms, or less if the deadline is sooner.
    // It then loops so that work queued meanwhile is picked up.
    std::unique_lock guard(event->mutex);
    if (event->changed.wait_until(guard, std::min(deadline, Clock::now() + std::chrono::milliseconds(5)),
                                  [event] { return event->signaled; })) {
      if (event->type == EventType::Synchronization) event->signaled = false;
      return STATUS_SUCCESS;
    }
    if (Clock::now() >= deadline) {
      // Only a wait without a time-out counts as a fault when it expires; a caller-given time-out
      // just yields STATUS_TIMEOUT.
      if (timeout100ns == nullptr) RecordFault("a wait without time-out never ended");
      return STATUS_TIMEOUT;
    }
  }
}

// ---- remove lock ----

void InitializeRemoveLock(RemoveLock* lock) {
  std::lock_guard guard(lock->mutex);
  // The count starts at one, the initial reference that ReleaseRemoveLockAndWait drops together
  // with the caller's own.
  lock->count = 1;
  lock->removed = false;
}

NTSTATUS AcquireRemoveLock(RemoveLock* lock) {
  std::lock_guard guard(lock->mutex);
  // Once removal has begun, new holders are turned away, so the count can only fall.
  if (lock->removed) return STATUS_DELETE_PENDING;
  ++lock->count;
  return STATUS_SUCCESS;
}

void ReleaseRemoveLock(RemoveLock* lock) {
  std::lock_guard guard(lock->mutex);
  // Only reaching exactly zero wakes a thread blocked in ReleaseRemoveLockAndWait.
  if (--lock->count == 0) lock->released.notify_all();
}

void ReleaseRemoveLockAndWait(RemoveLock* lock) {
  std::unique_lock guard(lock->mutex);
  lock->removed = true;
  // The caller's own acquisition and the initial reference both go.
  lock->count -= 2;
  // Example: initialized to 1 and acquired twice gives 3. Subtracting 2 leaves 1, so the caller
  // waits for the other holder. Without the caller's acquisition, 1 - 2 = -1 is reported and
  // forced to 0.
  if (lock->count < 0) {
    RecordFault("remove lock released more often than acquired");
    lock->count = 0;
  }
  // Waits up to ten seconds for zero; on time-out it records the fault and returns with removed
  // still set.
  if (!lock->released.wait_for(guard, kHopelessWait, [lock] { return lock->count == 0; }))
    RecordFault("remove lock never drained");
}

// ---- DPCs ----

void InitializeDpc(Dpc* dpc, DeferredRoutine routine, void* context) {
  dpc->Routine = routine;
  dpc->Context = context;
  // Clearing Queued lets the first InsertQueueDpc succeed.
  dpc->Queued = false;
}

bool InsertQueueDpc(Dpc* dpc, void* argument1, void* argument2) {
  KernelState& state = State();
  std::lock_guard guard(state.dpcMutex);
  // A DPC already queued is not added twice and keeps its first arguments; the false return tells
  // the caller so.
  if (dpc->Queued) return false;
  dpc->Queued = true;
  dpc->Argument1 = argument1;
  dpc->Argument2 = argument2;
  state.dpcQueue.push_back(dpc);
  return true;
}

bool RemoveQueuedDpc(Dpc* dpc) {
  KernelState& state = State();
  std::lock_guard guard(state.dpcMutex);
  for (auto it = state.dpcQueue.begin(); it != state.dpcQueue.end(); ++it) {
    if (*it == dpc) {
      state.dpcQueue.erase(it);
      // Clearing Queued lets the DPC be inserted again later.
      dpc->Queued = false;
      return true;
    }
  }
  return false;
}

// Pops one DPC at a time under dpcMutex and runs it with the mutex released, so a routine may
// queue more DPCs, itself included, and this loop runs those too. It returns the count once the
// queue is empty.
std::size_t Kernel::RunDpcs() {
  std::size_t ran = 0;
  for (;;) {
    Dpc* dpc;
    void* argument1;
    void* argument2;
    {
      std::lock_guard guard(state_->dpcMutex);
      if (state_->dpcQueue.empty()) return ran;
      dpc = state_->dpcQueue.front();
      state_->dpcQueue.pop_front();
      // Queued is cleared and the arguments copied before the call, so a re-insert from inside the
      // routine is accepted with new arguments without changing this run.
      dpc->Queued = false;
      argument1 = dpc->Argument1;
      argument2 = dpc->Argument2;
    }
    KIRQL previous = currentIrql;
    // Routines always run at dispatch level, and the caller's level is restored afterwards.
    currentIrql = DISPATCH_LEVEL;
    dpc->Routine(dpc, dpc->Context, argument1, argument2);
    currentIrql = previous;
    ++ran;
  }
}

void FlushQueuedDpcs() { Kernel::Current().RunDpcs(); }

// ---- interrupts ----

NTSTATUS ConnectInterrupt(InterruptObject** interrupt, const InterruptConnection& connection) {
  KernelState& state = State();
  std::lock_guard guard(state.mutex);
  *interrupt = nullptr;
  // An armed failure is consumed by exactly this one call, which returns that status and leaves
  // *interrupt null.
  if (state.failNextInterruptConnection != 0) {
    NTSTATUS status = state.failNextInterruptConnection;
    state.failNextInterruptConnection = 0;
    return status;
  }
  auto object = std::make_unique<InterruptObject>();
  object->connection = connection;
  *interrupt = object.get();
  // The kernel state owns the object; the caller's pointer stays valid until DisconnectInterrupt.
  state.interrupts.push_back(std::move(object));
  return STATUS_SUCCESS;
}

void DisconnectInterrupt(InterruptObject* interrupt) {
  KernelState& state = State();
  // The object is moved out under the state mutex, so RaiseInterrupt no longer collects it. It is
  // destroyed when gone leaves scope, which is after the lock below has been released.
  std::unique_ptr<InterruptObject> gone;
  {
    std::lock_guard guard(state.mutex);
    for (auto it = state.interrupts.begin(); it != state.interrupts.end(); ++it) {
      if (it->get() == interrupt) {
        gone = std::move(*it);
        state.interrupts.erase(it);
        break;
      }
    }
  }
  if (!gone) {
    RecordFault("disconnecting an interrupt that is not connected");
    return;
  }
  // A service routine still running on another thread finishes before the object goes.
  std::lock_guard wait(gone->lock);
}

// Runs the routine under the interrupt's own lock, the same one RaiseInterrupt holds around the
// service routine, so the two never overlap. The level rises to SynchronizeIrql unless it is
// already higher.
bool SynchronizeExecution(InterruptObject* interrupt, SynchronizeRoutine routine, void* context) {
  std::lock_guard guard(interrupt->lock);
  KIRQL previous = currentIrql;
  currentIrql = std::max(previous, interrupt->connection.SynchronizeIrql);
  bool result = routine(context);
  currentIrql = previous;
  return result;
}

// Delivers an interrupt on the calling thread to each connection with this vector, in connection
// order, each under its own lock and at its Irql. It returns whether any routine claimed the
// interrupt.
bool Kernel::RaiseInterrupt(ULONG vector) {
  std::vector<InterruptObject*> targets;
  {
    std::lock_guard guard(state_->mutex);
    // Targets are gathered under the state mutex and called after it is released, so a service
    // routine may call functions that take that mutex.
    for (const auto& interrupt : state_->interrupts)
      if (interrupt->connection.Vector == vector) targets.push_back(interrupt.get());
  }
  bool claimed = false;
  for (InterruptObject* interrupt : targets) {
    std::lock_guard guard(interrupt->lock);
    KIRQL previous = currentIrql;
    currentIrql = std::max(previous, interrupt->connection.Irql);
    if (interrupt->connection.Routine(interrupt, interrupt->connection.Context)) claimed = true;
    currentIrql = previous;
    // A claim stops delivery at the first non-shared target. For example, with A shared and
    // claiming and B not shared, B still runs and the loop ends after B.
    if (claimed && !interrupt->connection.Shared) break;
  }
  return claimed;
}

}  // namespace kernel
