// DPCs, events, the remove lock, interrupt time and the levels code runs at.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "driver/kernel/dpc.h"
#include "driver/kernel/pool.h"
#include "driver/kernel/status.h"
#include "driver/kernel/sync.h"
#include "driver/kernel/testing/kernel_test.h"

namespace kernel {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class Sync : public testing::KernelTest {};

// Written by CountingDpc so a test can see how often it ran and at what level.
int dpcRuns = 0;
KIRQL dpcLevel = 0;

void CountingDpc(Dpc*, void* context, void*, void*) {
  ++dpcRuns;
  dpcLevel = CurrentIrql();
  *static_cast<int*>(context) += 1;
}

TEST_F(Sync, DpcQueuedTwiceRunsOnceAtDispatchLevel) {
  dpcRuns = 0;
  int context = 0;
  Dpc dpc;
  InitializeDpc(&dpc, &CountingDpc, &context);
  EXPECT_TRUE(InsertQueueDpc(&dpc, nullptr, nullptr));
  // A second insert while the DPC is still queued returns false and adds nothing to the queue.
  EXPECT_FALSE(InsertQueueDpc(&dpc, nullptr, nullptr));
  EXPECT_EQ(kernel_.QueuedDpcCount(), 1u);
  EXPECT_EQ(kernel_.RunDpcs(), 1u);
  EXPECT_EQ(context, 1);
  EXPECT_EQ(dpcLevel, DISPATCH_LEVEL);
  // Running the queue raises to DISPATCH_LEVEL only for the callback and then returns to passive.
  EXPECT_EQ(CurrentIrql(), PASSIVE_LEVEL);
  // Once it has run, the same DPC can be queued again; FlushQueuedDpcs runs it without RunDpcs.
  EXPECT_TRUE(InsertQueueDpc(&dpc, nullptr, nullptr));
  FlushQueuedDpcs();
  EXPECT_EQ(context, 2);
}

TEST_F(Sync, FreeingTheMemoryOfAQueuedDpcIsAFault) {
  auto* dpc = PoolNew<Dpc>(1);
  int context = 0;
  InitializeDpc(dpc, &CountingDpc, &context);
  InsertQueueDpc(dpc, nullptr, nullptr);
  // Freeing the memory while the DPC is queued leaves nothing to run and records a fault.
  PoolDelete(dpc);
  EXPECT_EQ(kernel_.RunDpcs(), 0u);
  EXPECT_THAT(kernel_.TakeFaults(), ElementsAre(HasSubstr("queued DPC was freed")));
}

TEST_F(Sync, WaitRunsDeferredWorkUntilTheEventIsSet) {
  Event event;
  InitializeEvent(&event, EventType::Notification, false);
  // The deferred work runs while WaitForEvent waits, and it is what sets the event.
  kernel_.Defer([&event] { SetEvent(&event, 1, false); });
  EXPECT_EQ(WaitForEvent(&event), STATUS_SUCCESS);
  LONG64 none = 0;
  ClearEvent(&event);
  // A zero timeout on a cleared notification event gives STATUS_TIMEOUT.
  EXPECT_EQ(WaitForEvent(&event, &none), STATUS_TIMEOUT);
}

TEST_F(Sync, EventSetFromAnotherThreadEndsTheWait) {
  Event event;
  InitializeEvent(&event, EventType::Synchronization, false);
  std::thread setter([&event] { SetEvent(&event, 1, false); });
  EXPECT_EQ(WaitForEvent(&event), STATUS_SUCCESS);
  setter.join();
  LONG64 none = 0;
  EXPECT_EQ(WaitForEvent(&event, &none), STATUS_TIMEOUT);  // a synchronization event resets itself
}

TEST_F(Sync, RemoveLockRefusesOnceRemovalBegan) {
  RemoveLock lock;
  InitializeRemoveLock(&lock);
  ASSERT_EQ(AcquireRemoveLock(&lock), STATUS_SUCCESS);  // the remover's own
  ASSERT_EQ(AcquireRemoveLock(&lock), STATUS_SUCCESS);  // a request inside the driver
  std::thread request([&lock] { ReleaseRemoveLock(&lock); });
  // Releases the remover's own hold, then waits until the request thread releases the other.
  ReleaseRemoveLockAndWait(&lock);
  request.join();
  EXPECT_EQ(AcquireRemoveLock(&lock), STATUS_DELETE_PENDING);
}

TEST_F(Sync, SpinLockRaisesToDispatchAndRestores) {
  SpinLock lock;
  InitializeSpinLock(&lock);
  KIRQL previous = AcquireSpinLock(&lock);
  EXPECT_EQ(CurrentIrql(), DISPATCH_LEVEL);
  ReleaseSpinLock(&lock, previous);
  EXPECT_EQ(CurrentIrql(), PASSIVE_LEVEL);
}

TEST_F(Sync, InterruptTimeMovesOnlyWhenAdvanced) {
  ULONG64 start = QueryInterruptTime();
  // Interrupt time changes only through AdvanceInterruptTime, here by exactly 400000.
  kernel_.AdvanceInterruptTime(400000);
  EXPECT_EQ(QueryInterruptTime(), start + 400000);
}

}  // namespace
}  // namespace kernel
