// The checkers themselves: each must notice the fault it exists for, and stay quiet otherwise.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "driver/kernel/hardware.h"
#include "driver/kernel/interrupt.h"
#include "driver/kernel/io.h"
#include "driver/kernel/pool.h"
#include "driver/kernel/status.h"
#include "driver/kernel/sync.h"
#include "driver/kernel/testing/kernel_test.h"

namespace kernel {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// Adds nothing to KernelTest, whose destructor fails the test if anything is still held.
class KernelBooks : public testing::KernelTest {};

// Reads zero and ignores writes, which gives a mapping something to reach.
class NullRegisters : public MmioDevice {
 public:
  ULONG MmioRead(ULONG, int) override { return 0; }
  void MmioWrite(ULONG, int, ULONG) override {}
};

TEST_F(KernelBooks, PoolBlockHeldUntilFreedAndFreeingTwiceIsAFault) {
  void* block = AllocatePool(100, 0x41424344);
  // A live block is one outstanding problem, and its text carries the allocation tag.
  auto problems = kernel_.Problems();
  ASSERT_THAT(problems, SizeIs(1));
  EXPECT_THAT(problems[0], HasSubstr("0x41424344"));
  FreePool(block);
  EXPECT_THAT(kernel_.Problems(), IsEmpty());
  FreePool(block);
  // TakeFaults removes the double-free fault so the fixture's final check passes.
  EXPECT_THAT(kernel_.TakeFaults(), ElementsAre(HasSubstr("freed twice")));
}

TEST_F(KernelBooks, ExhaustedPoolReturnsNull) {
  // One allocation succeeds and the next returns null. The test then passes -1 and frees the block
  // so nothing is left held.
  kernel_.FailPoolAllocationsAfter(1);
  void* first = AllocatePool(16, 1);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(AllocatePool(16, 1), nullptr);
  kernel_.FailPoolAllocationsAfter(-1);
  FreePool(first);
}

TEST_F(KernelBooks, MappingHeldUntilUnmappedAndAccessOutsideIsAFault) {
  NullRegisters chip;
  kernel_.AttachMmio(0xF0000000, 0x100, &chip);
  // The device spans 0x100 bytes, and a window from offset 0x80 of length 0x100 ends 0x80 past it.
  EXPECT_EQ(MapIoSpace(0xF0000080, 0x100, CachingType::NonCached), nullptr);  // runs past the device
  auto* window = static_cast<UCHAR*>(MapIoSpace(0xF0000000, 0x100, CachingType::NonCached));
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(kernel_.MappingCount(), 1u);
  EXPECT_THAT(kernel_.Problems(), ElementsAre(HasSubstr("never unmapped")));
  // Offset 0xFC plus four bytes ends exactly at 0x100, the last read allowed; 0xFE would reach
  // 0x102.
  ReadRegister32(window + 0xFC);
  EXPECT_THAT(kernel_.Faults(), IsEmpty());
  ReadRegister32(window + 0xFE);  // two bytes past the end
  EXPECT_THAT(kernel_.TakeFaults(), ElementsAre(HasSubstr("outside every mapped window")));
  UnmapIoSpace(window, 0x100);
  EXPECT_EQ(kernel_.MappingCount(), 0u);
  UnmapIoSpace(window, 0x100);
  EXPECT_THAT(kernel_.TakeFaults(), ElementsAre(HasSubstr("unmapped twice")));
  kernel_.DetachMmio(0xF0000000);
}

TEST_F(KernelBooks, ConnectedInterruptIsHeldAndConnectionCanBeMadeToFail) {
  InterruptConnection connection;
  connection.Routine = [](InterruptObject*, void*) { return true; };
  connection.Vector = 9;
  connection.Irql = 12;
  connection.SynchronizeIrql = 12;
  InterruptObject* interrupt = nullptr;
  // The armed failure hits only the next connect, so the second attempt succeeds.
  kernel_.FailNextInterruptConnection(STATUS_INSUFFICIENT_RESOURCES);
  EXPECT_EQ(ConnectInterrupt(&interrupt, connection), STATUS_INSUFFICIENT_RESOURCES);
  EXPECT_EQ(interrupt, nullptr);
  ASSERT_EQ(ConnectInterrupt(&interrupt, connection), STATUS_SUCCESS);
  EXPECT_THAT(kernel_.Problems(), ElementsAre(HasSubstr("still connected")));
  // Vector 9 reaches the routine, which claims it; no connection uses vector 10.
  EXPECT_TRUE(kernel_.RaiseInterrupt(9));
  EXPECT_FALSE(kernel_.RaiseInterrupt(10));
  // It is static because the captureless lambda must convert to a plain routine pointer and so
  // cannot capture.
  static KIRQL levelInside;
  int context = 0;
  EXPECT_TRUE(SynchronizeExecution(
      interrupt,
      [](void* c) {
        levelInside = CurrentIrql();
        ++*static_cast<int*>(c);
        return true;
      },
      &context));
  EXPECT_EQ(context, 1);
  // Inside, the level was SynchronizeIrql 12; afterwards passive level is back.
  EXPECT_EQ(levelInside, 12);
  EXPECT_EQ(CurrentIrql(), PASSIVE_LEVEL);
  DisconnectInterrupt(interrupt);
  // After disconnecting, nothing receives vector 9.
  EXPECT_FALSE(kernel_.RaiseInterrupt(9));
}

}  // namespace
}  // namespace kernel
