// The simulated chip as the driver sees it through a mapped window.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "driver/chip/CaptureChip.h"
#include "driver/chip/testing/MappedChip.h"
#include "driver/kernel/Hardware.h"
#include "driver/kernel/Kernel.h"
#include "driver/kernel/Physical.h"
#include "driver/kernel/Pool.h"
#include "driver/kernel/UserBuffer.h"
#include "driver/kernel/testing/KernelTest.h"

namespace chip {
namespace {

using kernel::UCHAR;
using ::testing::ElementsAre;

// Each test gets a fresh kernel from KernelTest and a freshly mapped chip, so register state and
// the access log start empty.
class Chip : public kernel::testing::KernelTest {
 protected:

  // A page table in pool, as the driver builds one: entry i holds frame i shifted left by 12.
  static UCHAR* PageTableFor(const std::vector<kernel::ULONG64>& frames) {
    auto* table = static_cast<UCHAR*>(kernel::AllocatePool(kernel::kPageSize, 1));
    std::fill(table, table + kernel::kPageSize, 0);
    for (std::size_t i = 0; i < frames.size(); ++i) {
      // The entry is the frame's physical address cut to 32 bits: frame 5 becomes 0x5000.
      auto entry = static_cast<kernel::ULONG>(frames[i] << kernel::kPageShift);
      // Entries are stored little-endian, four bytes apiece, so entry i starts at byte 4 * i.
      for (int b = 0; b < 4; ++b) table[4 * i + b] = static_cast<UCHAR>(entry >> (8 * b));
    }
    return table;
  }

  // Declared before chip_ and window_ so both bind to a chip that is already mapped.
  testing::MappedChip mapped_;
  CaptureChip& chip_ = mapped_.Chip();
  UCHAR* window_ = mapped_.Window();
};

TEST_F(Chip, AccessesOfEachWidthAreLittleEndianAndLogged) {
  // One dword write, then byte and word reads of its parts: 0x201 is the second byte (0x33) and
  // 0x202 the upper word (0x1122).
  kernel::WriteRegister32(window_ + 0x200, 0x11223344);
  EXPECT_EQ(kernel::ReadRegister8(window_ + 0x201), 0x33);
  EXPECT_EQ(kernel::ReadRegister16(window_ + 0x202), 0x1122);
  kernel::WriteRegister16(window_ + 0x202, 0xABCD);
  kernel::WriteRegister8(window_ + 0x200, 0x01);
  // Peek reads the register without being logged, which is why the log below ends with the byte
  // write.
  EXPECT_EQ(chip_.Peek(0x200, 4), 0xABCD3301u);
  EXPECT_THAT(chip_.Log(), ElementsAre(RegisterAccess{true, 0x200, 4, 0x11223344}, RegisterAccess{false, 0x201, 1, 0x33},
                                       RegisterAccess{false, 0x202, 2, 0x1122}, RegisterAccess{true, 0x202, 2, 0xABCD},
                                       RegisterAccess{true, 0x200, 1, 0x01}));
  // Only the three writes of the five logged accesses appear in Writes().
  EXPECT_THAT(chip_.Writes(), ::testing::SizeIs(3));
}

TEST_F(Chip, ReportBitsClearWhenOnesAreWritten) {
  // Poke sets the value directly, bypassing the write-one-to-clear rule that register writes obey.
  chip_.Poke(reg::kInterruptReport, 4, 0x109);
  kernel::WriteRegister32(window_ + reg::kInterruptReport, 0x001);
  EXPECT_EQ(kernel::ReadRegister32(window_ + reg::kInterruptReport), 0x108u);
  kernel::WriteRegister32(window_ + reg::kInterruptReport, 0x108);
  EXPECT_EQ(kernel::ReadRegister32(window_ + reg::kInterruptReport), 0u);
}

TEST_F(Chip, StatusBitsAreTheChipsNotTheDrivers) {
  chip_.SetStatusBits(0x10);
  // A register write of 0 leaves the chip's own status bit standing; only the chip's helpers
  // change it.
  kernel::WriteRegister32(window_ + reg::kStatus, 0);
  EXPECT_EQ(kernel::ReadRegister32(window_ + reg::kStatus), 0x10u);
  chip_.ClearStatusBits(0x10);
  EXPECT_EQ(kernel::ReadRegister32(window_ + reg::kStatus), 0u);
}

TEST_F(Chip, GpioReadsInputPinsAndDrivesOutputPins) {
  chip_.SetInputPins(0x0000F000);
  kernel::WriteRegister32(window_ + reg::kGpioMode, 0x0E00);  // pins 9-11 out
  kernel::WriteRegister32(window_ + reg::kGpioStatus, 0x0A00);
  // Output pins 9 to 11 read back as written (0x0A00), and the input pins 12 to 15 (0xF000) are
  // merged in, giving 0xFA00.
  EXPECT_EQ(kernel::ReadRegister32(window_ + reg::kGpioStatus), 0xFA00u);
  EXPECT_EQ(chip_.OutputPins(), 0x0A00u);
}

TEST_F(Chip, DmaWalksThePageTableIntoScatteredPages) {
  auto frames = kernel::UserBuffer::ScatteredFrames(3, 5, false);
  kernel::UserBuffer buffer(3 * kernel::kPageSize, 0, frames);
  UCHAR* table = PageTableFor(frames);
  kernel::ULONG pageTableBase = static_cast<kernel::ULONG>(kernel::GetPhysicalAddress(table) >> kernel::kPageShift);
  kernel::WriteRegister32(window_ + 0x20C, 0x01F00000 | pageTableBase);
  DmaChannelState state = chip_.Channel(0);
  EXPECT_TRUE(state.mmuEnabled);
  EXPECT_EQ(state.pageTable, kernel::GetPhysicalAddress(table));
  std::vector<UCHAR> line(100, 0x5A);
  // A 100-byte run starting 50 bytes before the end of page 0 splits into 50 bytes in frame 0's
  // page and 50 in frame 1's page, which are not neighbours in physical memory.
  ASSERT_TRUE(chip_.DmaTransfer(0, kernel::kPageSize - 50, line.data(), line.size()));
  EXPECT_EQ(buffer.Data()[kernel::kPageSize - 50], 0x5A);
  EXPECT_EQ(buffer.Data()[kernel::kPageSize + 49], 0x5A);
  // The byte after the run stays 0, so the transfer stopped at exactly 100 bytes.
  EXPECT_EQ(buffer.Data()[kernel::kPageSize + 50], 0);
  // Beyond the table's entries the chip finds frame 0, which nobody owns.
  EXPECT_FALSE(chip_.DmaTransfer(0, 3 * kernel::kPageSize, line.data(), 1));
  // The failed transfer leaves exactly one recorded fault.
  EXPECT_THAT(kernel_.TakeFaults(), ::testing::SizeIs(1));
  kernel::FreePool(table);
}

TEST_F(Chip, VideoFieldLandsLineByLineAtItsBaseAndPitch) {
  auto frames = kernel::UserBuffer::ScatteredFrames(2, 9, false);
  kernel::UserBuffer buffer(2 * kernel::kPageSize, 0, frames);
  UCHAR* table = PageTableFor(frames);
  auto base = static_cast<kernel::ULONG>(kernel::GetPhysicalAddress(table) >> kernel::kPageShift);
  chip_.Poke(0x200, 4, 12);     // base 1
  chip_.Poke(0x204, 4, 1420);   // base 2
  // With pitch 2816 and lines of 1408 bytes, field 0 starting at 12 and field 1 at 1420 fill
  // alternate lines of one frame.
  chip_.Poke(0x208, 4, 2816);   // pitch: two lines, the fields interleaved
  chip_.Poke(0x20C, 4, 0x01F00000 | base);
  EXPECT_FALSE(chip_.CaptureVideoField(0, 2, 1408, 0x10));  // transfer enable off
  chip_.Poke(reg::kMainControl, 4, 0x01);
  ASSERT_TRUE(chip_.CaptureVideoField(0, 2, 1408, 0x10));
  ASSERT_TRUE(chip_.CaptureVideoField(1, 2, 1408, 0x20));
  // Nothing is written before base 1.
  EXPECT_EQ(buffer.Data()[11], 0);
  EXPECT_EQ(buffer.Data()[12], 0x10);
  EXPECT_EQ(buffer.Data()[1420], 0x20);
  EXPECT_EQ(buffer.Data()[12 + 2816], 0x11);
  EXPECT_EQ(buffer.Data()[1420 + 2816 + 1407], 0x21);
  EXPECT_EQ(buffer.Data()[1420 + 2816 + 1408], 0);
  kernel::FreePool(table);
}

}  // namespace
}  // namespace chip
