#pragma once
// Spin locks, notification events, the remove lock and interrupt time. Locks are real (tests
// race threads through them); the level a thread runs at is tracked so the layer can tell
// dispatch-level code from passive code.
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "driver/kernel/types.h"

namespace kernel {

KIRQL CurrentIrql();
// Raises or lowers the calling thread's level; returns the previous one.
KIRQL RaiseIrql(KIRQL level);
void LowerIrql(KIRQL level);

// The one system-wide cancel lock: cancel routines run holding it, at dispatch level, and
// release it themselves with the level they are given in the request.
KIRQL AcquireCancelSpinLock();
void ReleaseCancelSpinLock(KIRQL previous);
bool HoldingCancelSpinLock();

struct SpinLock {
  std::mutex mutex;
  std::atomic<int> waiters{0};  // threads spinning for it: lets a test stage an interleaving
};

void InitializeSpinLock(SpinLock* lock);
KIRQL AcquireSpinLock(SpinLock* lock);  // raises to dispatch level
void ReleaseSpinLock(SpinLock* lock, KIRQL previous);
void AcquireSpinLockAtDpcLevel(SpinLock* lock);
void ReleaseSpinLockFromDpcLevel(SpinLock* lock);

enum class EventType { Notification, Synchronization };

struct Event {
  std::mutex mutex;
  std::condition_variable changed;
  EventType type = EventType::Notification;
  bool signaled = false;
};

void InitializeEvent(Event* event, EventType type, bool signaled);
LONG SetEvent(Event* event, KPRIORITY increment, bool wait);
void ClearEvent(Event* event);
// Waits until the event is signalled. While it is not, deferred work of the simulated hardware
// and lower drivers runs on this thread, so a wait in a single-threaded test still ends. A wait
// without a time-out that can never end is recorded as a fault and returns STATUS_TIMEOUT.
// timeout100ns: null waits for ever; otherwise relative, in 100-ns units.
NTSTATUS WaitForEvent(Event* event, const LONG64* timeout100ns = nullptr);

// Guards a device against removal while requests are inside the driver.
struct RemoveLock {
  std::mutex mutex;
  std::condition_variable released;
  LONG count = 1;
  std::atomic<bool> removed{false};
};

void InitializeRemoveLock(RemoveLock* lock);
// STATUS_DELETE_PENDING once removal has begun.
NTSTATUS AcquireRemoveLock(RemoveLock* lock);
void ReleaseRemoveLock(RemoveLock* lock);
// Marks removal and waits until every holder but the caller has released the lock.
void ReleaseRemoveLockAndWait(RemoveLock* lock);

// 100-ns units since the system started; the clock is the kernel's, which tests advance.
ULONG64 QueryInterruptTime();

// Interlocked pointer exchange, for pointers several paths hand over.
template <class T>
T* InterlockedExchangePointer(std::atomic<T*>* target, T* value) {
  return target->exchange(value);
}

}  // namespace kernel
