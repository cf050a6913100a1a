// The register classes against the simulated chip: values, widths and offsets as the chip's
// access log records them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "driver/chip/capture_chip.h"
#include "driver/chip/testing/mapped_chip.h"
#include "driver/grabcore/register_access.h"
#include "driver/kernel/hardware.h"
#include "driver/kernel/testing/kernel_test.h"

namespace grabcore {
namespace {

using chip::RegisterAccess;
using ::testing::ElementsAre;

class Registers : public kernel::testing::KernelTest {
 protected:
  // Owns the simulated chip and its window. chip_ and window_ are taken from it in declaration
  // order, so mapped_ must stay first.
  chip::testing::MappedChip mapped_;
  chip::CaptureChip& chip_ = mapped_.Chip();
  UCHAR* window_ = mapped_.Window();
};

struct FieldCase {
  const char* name;
  int registerWidth;
  ULONG held;
  UCHAR shift;
  UCHAR width;
  ULONG written;
  ULONG expectedRegister;
  ULONG expectedRead;
};

TEST_F(Registers, BitFieldReadModifyWrite) {
  // In "full width from bit 4", 0x0ABCDEF1 << 4 = 0xABCDEF10, and ORing the kept low bits 0xF
  // gives 0xABCDEF1F; reading shifts it back to 0x0ABCDEF1. In "value wider than the field is
  // cut", only the low 4 bits (3) land at bits 4-7, yet Write and Cached report the full 0x1F3.
  const FieldCase cases[] = {
      {"one bit at 6", 4, 0xEF01, 6, 1, 1, 0xEF41, 1},
      {"20 bits at 0", 4, 0x01F00000, 0, 20, 0x1234, 0x01F01234, 0x1234},
      {"4 bits at 24", 4, 7, 24, 4, 8, 0x08000007, 8},
      {"value wider than the field is cut", 4, 0xFFFF0000, 4, 4, 0x1F3, 0xFFFF0030, 3},
      {"32-bit field", 4, 0x12345678, 0, 32, 0xCAFEF00D, 0xCAFEF00D, 0xCAFEF00D},
      {"shift of 32 is a shift of 0", 4, 0xFFFFFF00, 32, 8, 0xAB, 0xFFFFFFAB, 0xAB},
      {"full width from bit 4", 4, 0x0000000F, 4, 32, 0x0ABCDEF1, 0xABCDEF1F, 0x0ABCDEF1},
      {"bit 7 of a byte register", 1, 0x00, 7, 1, 1, 0x80, 1},
      {"bits 8-11 of a 16-bit register", 2, 0xF00F, 8, 4, 0xA, 0xFA0F, 0xA},
  };
  const ULONG offset = 0x100;
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing all four bytes first keeps an earlier case's upper bytes out of byte and word
    // registers.
    chip_.Poke(offset, 4, 0);
    chip_.Poke(offset, c.registerWidth, c.held);
    chip_.ClearLog();
    Register8 r8(window_ + offset);
    Register16 r16(window_ + offset);
    Register32 r32(window_ + offset);
    // The field works through the RegisterAccessor interface, so the case's width picks which
    // register it wraps.
    RegisterAccessor* target = c.registerWidth == 1 ? static_cast<RegisterAccessor*>(&r8)
                               : c.registerWidth == 2 ? static_cast<RegisterAccessor*>(&r16)
                                                      : static_cast<RegisterAccessor*>(&r32);
    BitField field(target, c.shift, c.width);
    EXPECT_EQ(field.Write(c.written), c.written);
    EXPECT_EQ(field.Cached(), c.written);
    // The hardware value is read, not the target's cached one; then the whole register is written.
    EXPECT_THAT(chip_.Log(), ElementsAre(RegisterAccess{false, offset, c.registerWidth, c.held},
                                         RegisterAccess{true, offset, c.registerWidth, c.expectedRegister}));
    EXPECT_EQ(target->Cached(), c.expectedRegister);
    EXPECT_EQ(chip_.Peek(offset, c.registerWidth), c.expectedRegister);
    EXPECT_EQ(field.Read(), c.expectedRead);
  }
}

TEST_F(Registers, WidthsOfTheMappedRegisters) {
  Register8 r8(window_ + 0x101);
  Register16 r16(window_ + 0x044);
  Register32 r32(window_ + 0x2A8);
  // Cached is 0 before any access; it reads no hardware.
  EXPECT_EQ(r8.Cached(), 0u);
  // Cached keeps the full value written, while the chip gets only the register's width: the byte
  // write logs 0x34 and the word write 0x5678.
  EXPECT_EQ(r8.Write(0x1234), 0x1234u);
  EXPECT_EQ(r8.Cached(), 0x1234u);
  EXPECT_EQ(r16.Write(0x12345678), 0x12345678u);
  EXPECT_EQ(r32.Write(0x89ABCDEF), 0x89ABCDEFu);
  EXPECT_EQ(r8.Read(), 0x34u);
  EXPECT_EQ(r16.Read(), 0x5678u);
  EXPECT_EQ(r32.Read(), 0x89ABCDEFu);
  EXPECT_THAT(chip_.Writes(), ElementsAre(RegisterAccess{true, 0x101, 1, 0x34}, RegisterAccess{true, 0x044, 2, 0x5678},
                                          RegisterAccess{true, 0x2A8, 4, 0x89ABCDEF}));
}

}  // namespace
}  // namespace grabcore
