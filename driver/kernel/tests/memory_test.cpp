// Bus addresses: pool and locked buffers have frames, DMA reaches exactly the owned bytes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "driver/kernel/io.h"
#include "driver/kernel/physical.h"
#include "driver/kernel/pool.h"
#include "driver/kernel/user_buffer.h"
#include "driver/kernel/testing/kernel_test.h"

namespace kernel {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class Memory : public testing::KernelTest {};

TEST_F(Memory, PagePoolBlockIsOnePageAlignedFrame) {
  void* table = AllocatePool(kPageSize, 7);
  PhysicalAddress bus = GetPhysicalAddress(table);
  EXPECT_EQ(bus & (kPageSize - 1), 0u);
  EXPECT_LT(bus, PhysicalAddress{1} << 32);
  EXPECT_EQ(GetPhysicalAddress(static_cast<UCHAR*>(table) + 100), bus + 100);
  const UCHAR bytes[4] = {1, 2, 3, 4};
  EXPECT_TRUE(DmaWrite(bus + kPageSize - 4, bytes, 4));
  EXPECT_EQ(static_cast<UCHAR*>(table)[kPageSize - 1], 4);
  EXPECT_FALSE(DmaWrite(bus + kPageSize - 2, bytes, 4));  // runs off the block
  EXPECT_THAT(kernel_.TakeFaults(), ElementsAre(HasSubstr("nobody owns")));
  FreePool(table);
  EXPECT_FALSE(DmaWrite(bus, bytes, 4));  // freed memory is nobody's
  EXPECT_THAT(kernel_.TakeFaults(), ElementsAre(HasSubstr("nobody owns")));
}

TEST_F(Memory, ScatteredUserBufferPagesLandWhereTheirFramesSay) {
  auto frames = UserBuffer::ScatteredFrames(4, 11, true);
  std::set<ULONG64> distinct(frames.begin(), frames.end());
  EXPECT_EQ(distinct.size(), 4u);
  EXPECT_GE(frames[1], 0x100000u);  // above 4 GB
  UserBuffer buffer(3 * kPageSize + 10, 0, frames);
  Mdl* mdl = buffer.Descriptor();
  EXPECT_EQ(MdlByteCount(mdl), 3 * kPageSize + 10);
  EXPECT_EQ(MdlByteOffset(mdl), 0u);
  for (ULONG page = 0; page < 4; ++page) {
    UCHAR mark = static_cast<UCHAR>(0xA0 + page);
    ASSERT_TRUE(DmaWrite((frames[page] << kPageShift) + 5, &mark, 1));
    EXPECT_EQ(buffer.Data()[page * kPageSize + 5], mark);
    EXPECT_EQ(GetPhysicalAddress(buffer.Data() + page * kPageSize + 5), (frames[page] << kPageShift) + 5);
  }
  // Past the buffer's last byte in its last page nothing is owned.
  UCHAR mark = 1;
  EXPECT_FALSE(DmaWrite((frames[3] << kPageShift) + 10, &mark, 1));
  EXPECT_THAT(kernel_.TakeFaults(), ElementsAre(HasSubstr("nobody owns")));
}

TEST_F(Memory, SystemMappingOfABufferIsHeldUntilReleased) {
  UserBuffer buffer(100, 0x10);
  EXPECT_EQ(MdlByteOffset(buffer.Descriptor()), 0x10u);
  void* system = GetSystemAddressForMdl(buffer.Descriptor());
  EXPECT_EQ(system, buffer.Data());
  EXPECT_EQ(kernel_.MappingCount(), 1u);
  EXPECT_EQ(GetSystemAddressForMdl(buffer.Descriptor()), system);
  EXPECT_EQ(kernel_.MappingCount(), 1u);
  // A buffer whose request never finished; the test drops the mapping with the buffer.
}

}  // namespace
}  // namespace kernel
