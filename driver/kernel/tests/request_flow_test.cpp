// Requests through a two-driver stack: forwarding, completion routines, pending, and the checks
// that catch a request completed twice or never.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "driver/kernel/io_manager.h"
#include "driver/kernel/kernel.h"
#include "driver/kernel/status.h"
#include "driver/kernel/sync.h"
#include "driver/kernel/testing/kernel_test.h"

namespace kernel {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// What the lower driver does with the next request it gets.
enum class LowerAction { Complete, Pend, CompleteTwice, Forget };
// These are globals because dispatch routines are plain function pointers; the fixture resets both
// before each test.
LowerAction lowerAction = LowerAction::Complete;
int upperCompletions = 0;

NTSTATUS LowerDispatch(DeviceObject*, Request* request) {
  switch (lowerAction) {
    case LowerAction::Complete:
      request->IoStatus.Status = STATUS_SUCCESS;
      request->IoStatus.Information = 7;
      CompleteRequest(request, 0);
      return STATUS_SUCCESS;
    case LowerAction::CompleteTwice:
      request->IoStatus.Status = STATUS_SUCCESS;
      CompleteRequest(request, 0);
      // The second completion is the one the test expects to be reported.
      CompleteRequest(request, 0);
      return STATUS_SUCCESS;
    case LowerAction::Pend:
      // The request is marked pending before the work is deferred, so returning STATUS_PENDING is
      // consistent. The deferred work completes it with STATUS_CANCELLED when the test runs it.
      MarkPending(request);
      Kernel::Current().Defer([request] {
        request->IoStatus.Status = STATUS_CANCELLED;
        CompleteRequest(request, 0);
      });
      return STATUS_PENDING;
    case LowerAction::Forget:
      // This path neither completes nor pends, which is reported as returning without completing.
      return STATUS_SUCCESS;
  }
  return STATUS_SUCCESS;
}

NTSTATUS LowerEntry(DriverObject* driver, const UnicodeString*) {
  driver->MajorFunction[MJ_READ] = &LowerDispatch;
  return STATUS_SUCCESS;
}

NTSTATUS CountCompletion(DeviceObject*, Request* request, void*) {
  ++upperCompletions;
  // Pending is marked again on this location when the lower driver returned pending; the
  // pended-request test relies on this to see no fault.
  if (request->PendingReturned) MarkPending(request);
  return STATUS_SUCCESS;
}

// The upper driver forwards reads with a completion routine.
NTSTATUS UpperDispatch(DeviceObject* device, Request* request) {
  // Copying this location to the next lets the lower driver see the same read. The routine fires
  // on success, error and cancel.
  CopyCurrentStackLocationToNext(request);
  SetCompletionRoutine(request, &CountCompletion, nullptr, true, true, true);
  return CallDriver(device->AttachedTo, request);
}

NTSTATUS UpperEntry(DriverObject* driver, const UnicodeString*) {
  driver->MajorFunction[MJ_READ] = &UpperDispatch;
  return STATUS_SUCCESS;
}

class RequestFlow : public testing::KernelTest {
 protected:
  RequestFlow() {
    lowerAction = LowerAction::Complete;
    upperCompletions = 0;
    lowerDriver_ = LoadDriver(&LowerEntry);
    upperDriver_ = LoadDriver(&UpperEntry);
    CreateDevice(lowerDriver_, 0, FILE_DEVICE_UNKNOWN, 0, false, &lower_);
    CreateDevice(upperDriver_, 0, FILE_DEVICE_UNKNOWN, 0, false, &upper_);
    // The tests send to lower_ and still see the upper completion routine run, so requests enter
    // at the top of the stack.
    AttachDeviceToDeviceStack(upper_, lower_);
  }
  ~RequestFlow() override {
    DetachDevice(lower_);
    DeleteDevice(upper_);
    DeleteDevice(lower_);
    UnloadDriver(upperDriver_);
    UnloadDriver(lowerDriver_);
  }

  DriverObject* lowerDriver_;
  DriverObject* upperDriver_;
  DeviceObject* lower_ = nullptr;
  DeviceObject* upper_ = nullptr;
};

TEST_F(RequestFlow, ForwardedRequestRunsTheCompletionRoutineOnce) {
  // A stack size of 2 means one location for each device in the stack.
  EXPECT_EQ(upper_->StackSize, 2);
  EXPECT_EQ(GetAttachedDevice(lower_), upper_);
  IssuedRequest read(lower_, MJ_READ);
  EXPECT_EQ(read.Send(), STATUS_SUCCESS);
  EXPECT_TRUE(read.Finished());
  EXPECT_EQ(read.Status().Information, 7u);
  EXPECT_EQ(upperCompletions, 1);
}

TEST_F(RequestFlow, PendedRequestFinishesWhenTheDeferredWorkRuns) {
  lowerAction = LowerAction::Pend;
  IssuedRequest read(lower_, MJ_READ);
  EXPECT_EQ(read.Send(), STATUS_PENDING);
  EXPECT_FALSE(read.Finished());
  // Exactly one deferred item ran: the lower driver's completion.
  EXPECT_EQ(kernel_.RunDeferred(), 1u);
  EXPECT_TRUE(read.Finished());
  EXPECT_EQ(read.Status().Status, STATUS_CANCELLED);
  EXPECT_EQ(upperCompletions, 1);
  // The completion routine marked the upper location pending again: no fault for the
  // STATUS_PENDING that went back to the sender.
  EXPECT_THAT(kernel_.Faults(), IsEmpty());
}

TEST_F(RequestFlow, CompletingTwiceIsAFault) {
  lowerAction = LowerAction::CompleteTwice;
  IssuedRequest read(lower_, MJ_READ);
  read.Send();
  EXPECT_THAT(kernel_.TakeFaults(), ElementsAre(HasSubstr("completed twice")));
}

TEST_F(RequestFlow, RequestNeverCompletedIsAProblem) {
  lowerAction = LowerAction::Forget;
  {
    IssuedRequest read(lower_, MJ_READ);
    read.Send();
    EXPECT_THAT(kernel_.TakeFaults(), ElementsAre(HasSubstr("without completing")));
    EXPECT_THAT(kernel_.Problems(), Contains(HasSubstr("never completed")));
    // Finish it so the test itself ends clean.
    read.Get()->IoStatus.Status = STATUS_SUCCESS;
    CompleteRequest(read.Get(), 0);
  }
  EXPECT_THAT(kernel_.Problems(), Not(Contains(HasSubstr("never completed"))));
}

TEST_F(RequestFlow, DriverAllocatedRequestMustBeFreedOnceAndNotCompletedAfter) {
  // A request the test allocates stays a problem until it is freed.
  Request* request = AllocateRequest(upper_->StackSize, false);
  ASSERT_NE(request, nullptr);
  EXPECT_THAT(kernel_.Problems(), Contains(HasSubstr("never freed")));
  StackLocation* next = NextStackLocation(request);
  next->MajorFunction = MJ_READ;
  Event done;
  InitializeEvent(&done, EventType::Notification, false);
  SetCompletionRoutine(
      request,
      [](DeviceObject* device, Request*, void* event) {
        EXPECT_EQ(device, nullptr);  // the sender's own routine has no device above it
        SetEvent(static_cast<Event*>(event), 0, false);
        // Returning STATUS_MORE_PROCESSING_REQUIRED keeps the request with the sender, which frees
        // it below.
        return STATUS_MORE_PROCESSING_REQUIRED;
      },
      &done, true, true, true);
  lowerAction = LowerAction::Pend;
  EXPECT_EQ(CallDriver(upper_, request), STATUS_PENDING);
  // On this single thread, the wait runs the deferred completion itself, which fires the routine
  // and sets the event.
  EXPECT_EQ(WaitForEvent(&done), STATUS_SUCCESS);  // runs the deferred completion
  EXPECT_EQ(request->IoStatus.Status, STATUS_CANCELLED);
  FreeRequest(request);
  // Completing and freeing after the first free are both faults, reported in that order.
  CompleteRequest(request, 0);
  FreeRequest(request);
  EXPECT_THAT(kernel_.TakeFaults(),
              ElementsAre(HasSubstr("completed after it was freed"), HasSubstr("freed twice")));
}

TEST_F(RequestFlow, CancelRoutineRunsOnceAndMustBeClearedBeforeCompletion) {
  static int cancelled;
  cancelled = 0;
  lowerAction = LowerAction::Forget;
  IssuedRequest read(lower_, MJ_READ);
  read.Send();
  // Forget returns without completing, so the resulting fault is taken first.
  kernel_.TakeFaults();  // the lower driver kept it without pending; this test is about cancelling
  EXPECT_FALSE(CancelRequest(read.Get()));  // no routine yet
  SetCancelRoutine(read.Get(), [](DeviceObject*, Request* request) {
    ++cancelled;
    ReleaseCancelSpinLock(request->CancelIrql);
    request->IoStatus.Status = STATUS_CANCELLED;
    CompleteRequest(request, 0);
  });
  EXPECT_TRUE(CancelRequest(read.Get()));
  // The routine is taken out before it runs, so a second cancel finds none.
  EXPECT_FALSE(CancelRequest(read.Get()));  // taken out: runs once
  EXPECT_EQ(cancelled, 1);
  EXPECT_TRUE(read.Get()->Cancel);
  EXPECT_TRUE(read.Finished());
  EXPECT_EQ(read.Status().Status, STATUS_CANCELLED);
  EXPECT_EQ(upperCompletions, 1);  // invoked on cancel

  IssuedRequest other(lower_, MJ_READ);
  other.Send();
  kernel_.TakeFaults();
  // A routine still set at completion is a fault, even though this one is never run.
  SetCancelRoutine(other.Get(), [](DeviceObject*, Request* request) { ReleaseCancelSpinLock(request->CancelIrql); });
  other.Get()->IoStatus.Status = STATUS_SUCCESS;
  CompleteRequest(other.Get(), 0);
  EXPECT_THAT(kernel_.TakeFaults(), ElementsAre(HasSubstr("cancel routine still set")));
}

TEST_F(RequestFlow, RequestAllocationCanBeMadeToFail) {
  // One failure is armed, so the following allocation succeeds.
  kernel_.FailNextRequestAllocation();
  EXPECT_EQ(AllocateRequest(2, false), nullptr);
  Request* request = AllocateRequest(2, false);
  ASSERT_NE(request, nullptr);
  FreeRequest(request);
}

TEST_F(RequestFlow, FailedAttachLeavesTheStackAsItWas) {
  DeviceObject* extra = nullptr;
  CreateDevice(upperDriver_, 0, FILE_DEVICE_UNKNOWN, 0, false, &extra);
  kernel_.FailNextAttach();
  // A failed attach returns null, and upper_ stays on top.
  EXPECT_EQ(AttachDeviceToDeviceStack(extra, lower_), nullptr);
  EXPECT_EQ(GetAttachedDevice(lower_), upper_);
  DeleteDevice(extra);
  EXPECT_FALSE(kernel_.DeviceExists(extra));
}

TEST_F(RequestFlow, UnloadRunsTheUnloadRoutine) {
  static bool unloaded;
  unloaded = false;
  // A captureless lambda converts to the entry pointer, so state passes through the static flag.
  DriverObject* driver = LoadDriver([](DriverObject* d, const UnicodeString*) {
    d->DriverUnload = [](DriverObject*) { unloaded = true; };
    return STATUS_SUCCESS;
  });
  ASSERT_NE(driver, nullptr);
  UnloadDriver(driver);
  EXPECT_TRUE(unloaded);
  NTSTATUS status = 0;
  // A failing entry routine makes LoadDriver return null and pass its status out through the
  // second argument.
  EXPECT_EQ(LoadDriver([](DriverObject*, const UnicodeString*) { return STATUS_UNSUCCESSFUL; }, &status), nullptr);
  EXPECT_EQ(status, STATUS_UNSUCCESSFUL);
}

}  // namespace
}  // namespace kernel
