// The simulated chip as the driver sees it through a mapped window.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "driver/chip/capture_chip.h"
#include "driver/chip/testing/mapped_chip.h"
#include "driver/kernel/hardware.h"
#include "driver/kernel/interrupt.h"
#include "driver/kernel/status.h"
#include "driver/kernel/kernel.h"
#include "driver/kernel/physical.h"
#include "driver/kernel/pool.h"
#include "driver/kernel/user_buffer.h"
#include "driver/kernel/testing/kernel_test.h"

namespace chip {
namespace {

using kernel::UCHAR;
using ::testing::ElementsAre;

// Every test starts with a fresh kernel and its own mapped chip, so the access log, report bits
// and fault list are empty at entry.
class Chip : public kernel::testing::KernelTest {
 protected:

  // A page table in pool, as the driver builds one: entry i holds frame i shifted left by 12.
  static UCHAR* PageTableFor(const std::vector<kernel::ULONG64>& frames) {
    auto* table = static_cast<UCHAR*>(kernel::AllocatePool(kernel::kPageSize, 1));
    std::fill(table, table + kernel::kPageSize, 0);
    for (std::size_t i = 0; i < frames.size(); ++i) {
      // Each entry holds the frame's physical address cut to 32 bits, so frames above 4 GB lose
      // their high bits.
      auto entry = static_cast<kernel::ULONG>(frames[i] << kernel::kPageShift);
      // Four bytes per entry, least significant first, entry i at byte 4 * i.
      for (int b = 0; b < 4; ++b) table[4 * i + b] = static_cast<UCHAR>(entry >> (8 * b));
    }
    return table;
  }

  // Declared ahead of chip_ and window_ so those two bind to the chip after the window is mapped.
  testing::MappedChip mapped_;
  CaptureChip& chip_ = mapped_.Chip();
  UCHAR* window_ = mapped_.Window();
};

TEST_F(Chip, AccessesOfEachWidthAreLittleEndianAndLogged) {
  kernel::WriteRegister32(window_ + 0x200, 0x11223344);
  // Little-endian: byte 0x201 is the second byte of 0x11223344 and the word at 0x202 its upper
  // half.
  EXPECT_EQ(kernel::ReadRegister8(window_ + 0x201), 0x33);
  EXPECT_EQ(kernel::ReadRegister16(window_ + 0x202), 0x1122);
  kernel::WriteRegister16(window_ + 0x202, 0xABCD);
  kernel::WriteRegister8(window_ + 0x200, 0x01);
  // Peek is not an access from the driver and does not appear in the log that follows.
  EXPECT_EQ(chip_.Peek(0x200, 4), 0xABCD3301u);
  EXPECT_THAT(chip_.Log(), ElementsAre(RegisterAccess{true, 0x200, 4, 0x11223344}, RegisterAccess{false, 0x201, 1, 0x33},
                                       RegisterAccess{false, 0x202, 2, 0x1122}, RegisterAccess{true, 0x202, 2, 0xABCD},
                                       RegisterAccess{true, 0x200, 1, 0x01}));
  // Of the five logged accesses, only the three writes are listed here.
  EXPECT_THAT(chip_.Writes(), ::testing::SizeIs(3));
}

TEST_F(Chip, ReportBitsClearWhenOnesAreWritten) {
  // Poke stores 0x109 directly, without the clearing rule that register writes follow.
  chip_.Poke(reg::kInterruptReport, 4, 0x109);
  kernel::WriteRegister32(window_ + reg::kInterruptReport, 0x001);
  // Writing 1 clears only bit 0; 0x108 remains until those bits are written too.
  EXPECT_EQ(kernel::ReadRegister32(window_ + reg::kInterruptReport), 0x108u);
  kernel::WriteRegister32(window_ + reg::kInterruptReport, 0x108);
  EXPECT_EQ(kernel::ReadRegister32(window_ + reg::kInterruptReport), 0u);
}

TEST_F(Chip, StatusBitsAreTheChipsNotTheDrivers) {
  chip_.SetStatusBits(0x10);
  // The driver's write of 0 does not clear a bit the chip has set.
  kernel::WriteRegister32(window_ + reg::kStatus, 0);
  EXPECT_EQ(kernel::ReadRegister32(window_ + reg::kStatus), 0x10u);
  chip_.ClearStatusBits(0x10);
  EXPECT_EQ(kernel::ReadRegister32(window_ + reg::kStatus), 0u);
}

TEST_F(Chip, GpioReadsInputPinsAndDrivesOutputPins) {
  chip_.SetInputPins(0x0000F000);
  kernel::WriteRegister32(window_ + reg::kGpioMode, 0x0E00);  // pins 9-11 out
  kernel::WriteRegister32(window_ + reg::kGpioStatus, 0x0A00);
  // The three output pins read back as written, merged with the input pins 12 to 15.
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
  // The run crosses from page 0 into page 1, two frames that do not touch, landing 50 bytes in
  // each.
  ASSERT_TRUE(chip_.DmaTransfer(0, kernel::kPageSize - 50, line.data(), line.size()));
  EXPECT_EQ(buffer.Data()[kernel::kPageSize - 50], 0x5A);
  EXPECT_EQ(buffer.Data()[kernel::kPageSize + 49], 0x5A);
  // The first byte past the 100-byte run is untouched.
  EXPECT_EQ(buffer.Data()[kernel::kPageSize + 50], 0);
  // Beyond the table's entries the chip finds frame 0, which nobody owns.
  EXPECT_FALSE(chip_.DmaTransfer(0, 3 * kernel::kPageSize, line.data(), 1));
  // Exactly one fault is recorded, for the transfer into the unfilled entry.
  EXPECT_THAT(kernel_.TakeFaults(), ::testing::SizeIs(1));
  kernel::FreePool(table);
}

TEST_F(Chip, FieldsTakeTheirSizeFromTheScalerAndAlternateBetweenTheBaseAddresses) {
  // 4 x 580: two fields of 290 lines of 8 bytes, interleaved by a pitch of two lines.
  auto frames = kernel::UserBuffer::ScatteredFrames(2, 9, false);
  kernel::UserBuffer buffer(2 * kernel::kPageSize, 0, frames);
  UCHAR* table = PageTableFor(frames);
  auto base = static_cast<kernel::ULONG>(kernel::GetPhysicalAddress(table) >> kernel::kPageShift);
  // Four pixels per line gives 8-byte lines, matching the pitch arithmetic below.
  chip_.Poke(reg::kOutputPixels, 2, 4);
  chip_.Poke(reg::kOutputLines, 2, 580);
  chip_.Poke(0x200, 4, 12);      // base 1
  // Base 2 sits one 8-byte line after base 1 and the pitch is two lines, so field 1 fills the gaps
  // that field 0 leaves.
  chip_.Poke(0x204, 4, 12 + 8);  // base 2: one line further
  chip_.Poke(0x208, 4, 16);      // pitch
  chip_.Poke(0x20C, 4, 0x01F00000 | base);
  // With transfer enable off the field is refused and, as FieldsCaptured below shows, not counted.
  EXPECT_FALSE(chip_.CaptureField());  // transfer enable off
  chip_.Poke(reg::kMainControl, 4, 0x01);
  // CaptureField alternates between the bases, so the first capture uses base 1 for field 0 and
  // the second uses base 2 for field 1.
  ASSERT_TRUE(chip_.CaptureField());
  ASSERT_TRUE(chip_.CaptureField());
  EXPECT_EQ(chip_.FieldsCaptured(), 2u);
  EXPECT_EQ(buffer.Data()[11], 0);
  for (kernel::ULONG line = 0; line < 580; ++line) {
    SCOPED_TRACE(line);
    const UCHAR* at = buffer.Data() + 12 + 8 * line;
    kernel::ULONG field = line % 2;
    for (kernel::ULONG b = 0; b < 8; ++b) ASSERT_EQ(at[b], LineByte(field, line / 2, b));
  }
  EXPECT_EQ(buffer.Data()[12 + 580 * 8], 0);
  // Both report bits are up, but no interrupt was enabled: nothing asserted.
  EXPECT_EQ(chip_.Peek(reg::kInterruptReport, 4), report::kVideoDone);
  // The table came from pool and is freed by hand; the user buffer cleans up on scope exit.
  kernel::FreePool(table);
}

TEST_F(Chip, MisaimedTransfersAreFaults) {
  auto frames = kernel::UserBuffer::ScatteredFrames(1, 3, false);
  // The buffer owns only the first 100 bytes of its single frame, although the table entry maps
  // the whole page.
  kernel::UserBuffer buffer(100, 0, frames);
  UCHAR* table = PageTableFor(frames);
  auto base = static_cast<kernel::ULONG>(kernel::GetPhysicalAddress(table) >> kernel::kPageShift);
  UCHAR line[200] = {};
  struct Case {
    const char* what;
    kernel::ULONG control;
    kernel::ULONG offset;
    std::size_t bytes;
    const char* fault;
  } cases[] = {
      {"inside", 0x01F00000 | base, 0, 100, nullptr},
      {"MMU off", 0x01E00000 | base, 0, 10, "MMU off"},
      {"empty entry", 0x01F00000 | base, kernel::kPageSize, 10, "empty page-table entry"},
      {"past the buffer", 0x01F00000 | base, 50, 100, "nobody owns"},
      {"past the table", 0x01F00000 | base, 1024 * kernel::kPageSize, 1, "1,024 pages"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case sets the control register afresh, so the MMU-off case does not carry over to the
    // next case.
    chip_.Poke(0x20C, 4, c.control);
    // A transfer succeeds exactly when the case expects no fault.
    EXPECT_EQ(chip_.DmaTransfer(0, c.offset, line, c.bytes), c.fault == nullptr);
    if (c.fault == nullptr)
      EXPECT_THAT(kernel_.TakeFaults(), ::testing::IsEmpty());
    else
      EXPECT_THAT(kernel_.TakeFaults(), ElementsAre(::testing::HasSubstr(c.fault)));
  }
  kernel::FreePool(table);
}

TEST_F(Chip, APageAbove4GBInA32BitEntryIsNamedInTheFault) {
  std::vector<kernel::ULONG64> frames{0x100123};  // above 4 GB: its entry keeps only 0x00123
  kernel::UserBuffer buffer(kernel::kPageSize, 0, frames);
  UCHAR* table = PageTableFor(frames);
  auto base = static_cast<kernel::ULONG>(kernel::GetPhysicalAddress(table) >> kernel::kPageShift);
  chip_.Poke(0x20C, 4, 0x01F00000 | base);
  UCHAR byte = 1;
  // The transfer fails even though entry 0 is filled, because it points at a truncated frame the
  // buffer does not own.
  EXPECT_FALSE(chip_.DmaTransfer(0, 0, &byte, 1));
  EXPECT_THAT(kernel_.TakeFaults(), ElementsAre(::testing::HasSubstr("above 4 GB")));
  kernel::FreePool(table);
}

TEST_F(Chip, InterruptLineFollowsTheEnables) {
  // Static because the routine is a captureless lambda, which can only reach state outside itself
  // this way.
  static int serviced;
  serviced = 0;
  kernel::InterruptObject* interrupt = nullptr;
  kernel::InterruptConnection connection;
  connection.Routine = [](kernel::InterruptObject*, void* context) {
    auto* chip = static_cast<CaptureChip*>(context);
    ++serviced;
    // Clearing the report inside the routine lowers the chip's request before the routine returns.
    chip->Poke(reg::kInterruptReport, 4, 0);
    return true;
  };
  connection.Context = &chip_;
  connection.Vector = 7;
  connection.Shared = true;
  ASSERT_EQ(kernel::ConnectInterrupt(&interrupt, connection), kernel::STATUS_SUCCESS);
  // The chip raises vector 7, the one the routine above is connected on.
  chip_.SetInterruptVector(7);
  struct Case {
    kernel::ULONG enable1, enable2, bits;
    bool asserted;
  } cases[] = {
      {0, 0, report::kVideoDone | report::kAudioDone | report::kVideoStatus, false},
      {report::kEnableVideoPerField, 0, report::kVideoDone, true},
      {report::kEnableVideoPerField, 0, report::kAudioDone, false},
      {report::kEnableAudio, 0, report::kAudioDone, true},
      {0x01000000, 0, report::kAudioDone, true},
      {0, report::kEnableVideoStatus, report::kVideoStatus, true},
      {report::kEnableAudio, 0, report::kVideoStatus, false},
  };
  for (const Case& c : cases) {
    chip_.Poke(reg::kInterruptEnable1, 4, c.enable1);
    chip_.Poke(reg::kInterruptEnable2, 4, c.enable2);
    serviced = 0;
    // Report returns whether the line was asserted, and the routine must then have run once.
    EXPECT_EQ(chip_.Report(c.bits), c.asserted) << std::hex << c.enable1 << " " << c.enable2 << " " << c.bits;
    EXPECT_EQ(serviced, c.asserted ? 1 : 0);
    // The report is cleared after each case so its bits do not assert the line in the next case.
    chip_.Poke(reg::kInterruptReport, 4, 0);
  }
  kernel::DisconnectInterrupt(interrupt);
}

}  // namespace
}  // namespace chip
