// The rules a kernel enforces on a driver: what may run at interrupt level, how cancel routines
// and completion routines are called, buffered device control, and where a device may write.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "driver/kernel/interfaces.h"
#include "driver/kernel/io_manager.h"
#include "driver/kernel/kernel.h"
#include "driver/kernel/physical.h"
#include "driver/kernel/pool.h"
#include "driver/kernel/status.h"
#include "driver/kernel/sync.h"
#include "driver/kernel/user_buffer.h"
#include "driver/kernel/testing/kernel_test.h"

namespace kernel {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// This level is above dispatch, which every interrupt-level check in these tests relies on.
constexpr KIRQL kDeviceLevel = 11;

// One driver whose dispatch routine a test sets.
std::function<NTSTATUS(DeviceObject*, Request*)> dispatch;

// A plain function wraps the std::function, because MajorFunction slots need a routine pointer.
NTSTATUS Dispatch(DeviceObject* device, Request* request) { return dispatch(device, request); }

NTSTATUS Entry(DriverObject* driver, const UnicodeString*) {
  // Every major function goes to one dispatcher, so each test picks its behaviour by setting
  // dispatch.
  for (auto& routine : driver->MajorFunction) routine = &Dispatch;
  return STATUS_SUCCESS;
}

class KernelRules : public testing::KernelTest {
 protected:
  KernelRules() {
    driver_ = LoadDriver(&Entry);
    CreateDevice(driver_, 0, FILE_DEVICE_UNKNOWN, 0, false, &device_);
  }
  ~KernelRules() override {
    DeleteDevice(device_);
    UnloadDriver(driver_);
    // dispatch is global; resetting it stops one test's lambda, which may capture that test's
    // locals, from outliving the test.
    dispatch = nullptr;
  }

  DriverObject* driver_;
  DeviceObject* device_ = nullptr;
};

TEST_F(KernelRules, InterruptLevelMayNotCompleteAllocateLockOrWait) {
  struct Case {
    const char* fault;
    std::function<void(Request*)> act;
  } cases[] = {
      {"completed at interrupt level",
       [](Request* request) {
         request->IoStatus.Status = STATUS_SUCCESS;
         CompleteRequest(request, 0);
       }},
      {"pool allocated at interrupt level", [](Request*) { (void)AllocatePool(16, 1); }},
      {"spin lock taken at interrupt level",
       [](Request*) {
         SpinLock lock;
         KIRQL previous = AcquireSpinLock(&lock);
         ReleaseSpinLock(&lock, previous);
       }},
      {"waiting above passive level",
       [](Request*) {
         Event event;
         InitializeEvent(&event, EventType::Notification, true);
         // The event is already signalled, so the wait returns at once; only the level is wrong.
         WaitForEvent(&event);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    Request* held = nullptr;
    // Each case pends the read so that the request is still open when the level is raised.
    dispatch = [&](DeviceObject*, Request* request) {
      MarkPending(request);
      held = request;
      return STATUS_PENDING;
    };
    IssuedRequest read(device_, MJ_READ);
    ASSERT_EQ(read.Send(), STATUS_PENDING);
    KIRQL previous = RaiseIrql(kDeviceLevel);
    c.act(held);
    LowerIrql(previous);
    EXPECT_THAT(kernel_.TakeFaults(), Contains(HasSubstr(c.fault)));
    // If the forbidden completion did not finish the read, it is completed as cancelled so no
    // request stays open across cases.
    if (!read.Finished()) {
      held->IoStatus.Status = STATUS_CANCELLED;
      CompleteRequest(held, 0);
    }
    // The allocation case leaves a block behind; freeing every listed block keeps the fixture's
    // end check empty.
    for (const PoolBlockInfo& block : kernel_.PoolBlocks()) FreePool(const_cast<void*>(block.address));
  }
  // At dispatch level the same completion is fine.
  Request* held = nullptr;
  dispatch = [&](DeviceObject*, Request* request) {
    MarkPending(request);
    held = request;
    return STATUS_PENDING;
  };
  IssuedRequest read(device_, MJ_READ);
  read.Send();
  // Completion at dispatch level records nothing, unlike the same completion at level 11.
  KIRQL previous = RaiseIrql(DISPATCH_LEVEL);
  held->IoStatus.Status = STATUS_SUCCESS;
  CompleteRequest(held, 0);
  LowerIrql(previous);
  EXPECT_THAT(kernel_.Faults(), IsEmpty());
}

TEST_F(KernelRules, CancelRoutineRunsAtDispatchLevelHoldingTheCancelLock) {
  // These are static because the cancel routine is a captureless lambda.
  static KIRQL seenLevel;
  static bool seenHolding;
  Request* held = nullptr;
  dispatch = [&](DeviceObject*, Request* request) {
    MarkPending(request);
    held = request;
    return STATUS_PENDING;
  };
  IssuedRequest read(device_, MJ_READ);
  read.Send();
  SetCancelRoutine(held, [](DeviceObject*, Request* request) {
    seenLevel = CurrentIrql();
    seenHolding = HoldingCancelSpinLock();
    // The routine drops the cancel lock itself, with the level saved in CancelIrql, before
    // completing.
    ReleaseCancelSpinLock(request->CancelIrql);
    request->IoStatus.Status = STATUS_CANCELLED;
    CompleteRequest(request, 0);
  });
  EXPECT_TRUE(CancelRequest(held));
  EXPECT_EQ(seenLevel, DISPATCH_LEVEL);
  EXPECT_TRUE(seenHolding);
  // Releasing with CancelIrql put the thread back at passive level.
  EXPECT_EQ(CurrentIrql(), PASSIVE_LEVEL);
  EXPECT_EQ(read.Status().Status, STATUS_CANCELLED);

  // A routine that keeps the lock is caught, and the lock is not left held.
  IssuedRequest other(device_, MJ_READ);
  other.Send();
  // Sending other ran the same dispatch, so held now points at the new request.
  SetCancelRoutine(held, [](DeviceObject*, Request* request) {
    request->IoStatus.Status = STATUS_CANCELLED;
    CompleteRequest(request, 0);
  });
  // This routine completes without releasing the cancel lock; CancelRequest reports that and
  // leaves the lock free.
  EXPECT_TRUE(CancelRequest(held));
  EXPECT_THAT(kernel_.TakeFaults(), ElementsAre(HasSubstr("still holding the cancel lock")));
  EXPECT_FALSE(HoldingCancelSpinLock());
}

TEST_F(KernelRules, CompletionRoutinesAreChosenByStatusAndByCancel) {
  // An upper device forwards to this one with a completion routine of the given kind.
  DeviceObject* upper = nullptr;
  CreateDevice(driver_, 0, FILE_DEVICE_UNKNOWN, 0, false, &upper);
  AttachDeviceToDeviceStack(upper, device_);
  static int invoked;
  struct Case {
    bool onSuccess, onError, onCancel, cancelled;
    NTSTATUS status;
    bool expected;
  } cases[] = {
      {true, false, false, false, STATUS_SUCCESS, true},
      {true, false, false, true, STATUS_SUCCESS, true},  // cancelled yet finished with success
      {false, false, true, true, STATUS_SUCCESS, true},
      {false, true, false, true, STATUS_CANCELLED, true},
      {false, false, true, true, STATUS_CANCELLED, true},
      {true, false, false, true, STATUS_CANCELLED, false},
      {false, true, false, false, STATUS_SUCCESS, false},
      {false, false, true, false, STATUS_UNSUCCESSFUL, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.onSuccess << c.onError << c.onCancel << c.cancelled << " " << c.status);
    invoked = 0;
    // c is captured by reference, so each pass of the loop hands its own flags to
    // SetCompletionRoutine.
    dispatch = [&, upper](DeviceObject* device, Request* request) {
      if (device == upper) {
        CopyCurrentStackLocationToNext(request);
        SetCompletionRoutine(
            request, [](DeviceObject*, Request*, void*) { ++invoked; return STATUS_SUCCESS; }, nullptr, c.onSuccess,
            c.onError, c.onCancel);
        return CallDriver(device_, request);
      }
      // The lower device sets Cancel itself instead of going through CancelRequest, so only the
      // flag decides.
      request->Cancel = c.cancelled;
      request->IoStatus.Status = c.status;
      CompleteRequest(request, 0);
      return c.status;
    };
    IssuedRequest read(upper, MJ_READ);
    read.Send();
    EXPECT_EQ(invoked, c.expected ? 1 : 0);
  }
  // The stack is undone before upper is deleted, leaving the fixture's device unattached for the
  // destructor.
  DetachDevice(device_);
  DeleteDevice(upper);
}

TEST_F(KernelRules, BufferedDeviceControlCopiesBackOnlyInformationBytes) {
  dispatch = [](DeviceObject*, Request* request) {
    StackLocation* location = CurrentStackLocation(request);
    auto* buffer = static_cast<UCHAR*>(request->SystemBuffer);
    // The input is there; the answer overwrites its first bytes.
    ULONG sum = 0;
    // Input 1 through 12 sums to 78, which is copied as a ULONG into the first four bytes; the
    // test expects 78, 0, 0, 0.
    for (ULONG i = 0; i < location->Parameters.DeviceIoControl.InputBufferLength; ++i) sum += buffer[i];
    std::memcpy(buffer, &sum, 4);
    request->IoStatus.Status = STATUS_SUCCESS;
    // Information comes from the control code the test chose: 4 in the first call and 8 in the
    // second, against a 4-byte output.
    request->IoStatus.Information = location->Parameters.DeviceIoControl.IoControlCode;  // as many as asked
    CompleteRequest(request, 0);
    return STATUS_SUCCESS;
  };
  const UCHAR input[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  {
    IssuedRequest control(device_, MJ_DEVICE_CONTROL);
    control.UseSystemBuffer(4, input, sizeof input, 4);
    EXPECT_EQ(control.Send(), STATUS_SUCCESS);
    EXPECT_THAT(control.Output(), ElementsAre(78, 0, 0, 0));
  }
  EXPECT_THAT(kernel_.Faults(), IsEmpty());
  {
    IssuedRequest control(device_, MJ_DEVICE_CONTROL);
    // Claiming 8 bytes against a 4-byte output copies back only 4 and records the overrun as a
    // fault.
    control.UseSystemBuffer(8, input, sizeof input, 4);
    control.Send();
    EXPECT_EQ(control.Output().size(), 4u);
  }
  EXPECT_THAT(kernel_.TakeFaults(), ElementsAre(HasSubstr("more bytes than its output buffer")));
}

TEST_F(KernelRules, DeviceWritesIntoACompletedRequestsBufferAreFaults) {
  UserBuffer buffer(kPageSize);
  // Shifting the frame number by the page shift gives the bus address of the buffer's first page.
  PhysicalAddress bus = buffer.Frames()[0] << kPageShift;
  dispatch = [](DeviceObject*, Request* request) {
    request->IoStatus.Status = STATUS_SUCCESS;
    CompleteRequest(request, 0);
    return STATUS_SUCCESS;
  };
  UCHAR byte = 7;
  // Before any request exists, the buffer's page accepts a device write.
  EXPECT_TRUE(DmaWrite(bus, &byte, 1));
  {
    IssuedRequest read(device_, MJ_READ);
    read.Get()->MdlAddress = buffer.Descriptor();
    read.Send();
  }
  // Once the read completed, its buffer is no longer the device's, so the write is refused.
  EXPECT_FALSE(DmaWrite(bus, &byte, 1));
  EXPECT_THAT(kernel_.TakeFaults(), ElementsAre(HasSubstr("request already completed")));
  // Sent again, the buffer is the device's once more.
  dispatch = [](DeviceObject*, Request* request) {
    MarkPending(request);
    // Completion is deferred so that the request is still in flight when the device writes.
    Kernel::Current().Defer([request] {
      request->IoStatus.Status = STATUS_SUCCESS;
      CompleteRequest(request, 0);
    });
    return STATUS_PENDING;
  };
  IssuedRequest again(device_, MJ_READ);
  again.Get()->MdlAddress = buffer.Descriptor();
  again.Send();
  EXPECT_TRUE(DmaWrite(bus, &byte, 1));
  // Running the deferred completion finishes the request before the fixture's check.
  kernel_.RunDeferred();
}

TEST_F(KernelRules, InterfaceEnableAndContiguousMemory) {
  DeviceObject* physical = device_;
  UnicodeString name;
  ASSERT_EQ(RegisterDeviceInterface(physical, Guid{1, 2, 3, {}}, nullptr, &name), STATUS_SUCCESS);
  // Only the next enable fails, and the interface stays disabled until the retry.
  kernel_.FailNextInterfaceEnable(STATUS_INSUFFICIENT_RESOURCES);
  EXPECT_EQ(SetDeviceInterfaceState(&name, true), STATUS_INSUFFICIENT_RESOURCES);
  EXPECT_FALSE(kernel_.Interfaces()[0].enabled);
  EXPECT_EQ(SetDeviceInterfaceState(&name, true), STATUS_SUCCESS);
  EXPECT_TRUE(kernel_.Interfaces()[0].enabled);
  FreeUnicodeString(&name);

  // The page must lie wholly at or below physical address 0xFFFFFFFF, which the check below
  // confirms.
  void* page = AllocateContiguousMemory(kPageSize, 0xFFFFFFFF);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(page) % kPageSize, 0u);
  EXPECT_LE(GetPhysicalAddress(page) + kPageSize - 1, 0xFFFFFFFFu);
  EXPECT_EQ(AllocateContiguousMemory(kPageSize, 0xFFFF), nullptr);  // nothing that low
  FreeContiguousMemory(page);
}

}  // namespace
}  // namespace kernel
