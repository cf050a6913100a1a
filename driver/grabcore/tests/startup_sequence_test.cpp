// The register writes a start makes, compared with the chip's start-up sequence written out
// here by hand, for each chip kind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "driver/grabcore/tests/driver_world.h"

namespace grabcore {
namespace {

using chip::ChipKind;
using chip::RegisterAccess;

class Golden {
 public:
  void W8(ULONG offset, ULONG value) { writes.push_back({true, offset, 1, value}); }
  void W16(ULONG offset, ULONG value) { writes.push_back({true, offset, 2, value}); }
  void W32(ULONG offset, ULONG value) { writes.push_back({true, offset, 4, value}); }

  // The decoder's 625-line values (standard 3).
  void Decoder625() {
    const ULONG values[][2] = {{0x101, 0x08}, {0x102, 0xC3}, {0x103, 0x00}, {0x104, 0x90}, {0x105, 0x90},
                               {0x106, 0xEB}, {0x107, 0xE0}, {0x108, 0x18}, {0x109, 0x40}, {0x10A, 0x80},
                               {0x10B, 0x44}, {0x10C, 0x3D}, {0x10D, 0x00}, {0x10E, 0x81}, {0x10F, 0x2A},
                               {0x110, 0x06}, {0x111, 0x00}, {0x114, 0x01}, {0x115, 0x11}, {0x116, 0xFE},
                               {0x117, 0x1C}, {0x118, 0x40}, {0x119, 0x80}};
    for (const auto& v : values) W8(v[0], v[1]);
  }

  void OutputFormat() {
    W8(0x300, 0x00);
    W8(0x302, 0x00);
    W8(0x301, 0x06);
    W8(0x303, 0x06);
  }

  // 352 x 288 on the 625-line record: prescale 2, ratio 1024, gain 64.
  void Geometry352x288() {
    W16(0x000, 0x2004);
    W8(0x042, 3);
    W16(0x054, 4);
    W16(0x056, 723);
    W16(0x058, 22);
    W16(0x05A, 309);
    W16(0x06C, 1024);
    W8(0x060, 2);
    W8(0x061, 2);
    W8(0x062, 0x0A);
    W8(0x063, 0x0A);
    W16(0x070, 1024);
    W8(0x072, 1);
    W8(0x065, 64);
    W8(0x066, 64);
    W8(0x064, 0x80);
    W16(0x05E, 288);
    W16(0x05C, 352);
    W32(0x074, 0);
    W8(0x082, 3);
    W16(0x094, 4);
    W16(0x096, 723);
    W16(0x098, 22);
    W16(0x09A, 309);
    W16(0x0AC, 1024);
    W8(0x0A0, 2);
    W8(0x0A1, 2);
    W8(0x0A2, 0x0A);
    W8(0x0A3, 0x0A);
    W16(0x0B0, 1024);
    W8(0x0B2, 0);
    W8(0x0A5, 64);
    W8(0x0A6, 64);
    W8(0x0A4, 0x80);
    W16(0x09E, 288);
    W16(0x09C, 352);
    W32(0x0B4, 0);
  }

  std::vector<RegisterAccess> writes;
};

std::vector<RegisterAccess> StartupWrites(ChipKind kind) {
  Golden g;
  // Decoder block: line system, picture controls at the middle, audio on an SAA7134.
  g.Decoder625();
  g.W8(0x10A, 0x80);
  g.W8(0x10B, 0x44);
  g.W8(0x10D, 0x00);
  g.W8(0x10C, 0x3C);
  if (kind == ChipKind::Saa7134) {
    const ULONG audio[][2] = {{0x173, 0x00}, {0x158, 0x00}, {0x159, 0x40}, {0x15A, 0x00}, {0x15B, 0xB5},
                              {0x160, 0x00}, {0x167, 0x00}, {0x168, 0x01}, {0x169, 0x00}, {0x16A, 0x00},
                              {0x16B, 0x80}, {0x16C, 0x00}, {0x16D, 0x01}, {0x16E, 0x01}, {0x170, 0x00},
                              {0x171, 0x00}, {0x172, 0x20}};
    for (const auto& v : audio) g.W8(v[0], v[1]);
  }
  // Output format.
  g.OutputFormat();
  // Scaler: VBI windows of both tasks, tasks stopped, bit 7 of the region enable, geometry.
  for (ULONG task : {0x00u, 0x40u}) {
    g.W16(0x044 + task, 4);
    g.W16(0x046 + task, 723);
    g.W16(0x048 + task, 7);
    g.W16(0x04A + task, 22);
    g.W16(0x04C + task, 0);
    g.W16(0x04E + task, 0);
    g.W16(0x068 + task, 0x200);
    g.W8(0x06A + task, 0);
    g.W8(0x06B + task, 0);
  }
  g.W8(0x004, 0x00);
  g.W8(0x041, 0x00);
  g.W8(0x004, 0x00);
  g.W8(0x004, 0x80);
  g.Geometry352x288();
  // DMA: channel 0 through the MMU, channel 6 without, FIFOs, interrupts off.
  g.W32(0x20C, 0);
  g.W32(0x20C, 0x01000000);
  g.W32(0x20C, 0x01E00000);
  g.W32(0x20C, 0x01F00000);
  g.W32(0x2A0, 0x00000007);
  g.W32(0x2A4, 0x00000003);
  g.W32(0x26C, 0);
  g.W32(0x26C, 0);
  g.W32(0x26C, 0x00E00000);
  g.W32(0x26C, 0x00E00000);
  g.W32(0x2A0, 0x08000007);
  g.W32(0x2A4, 0x02000003);
  g.W32(0x2C4, 0);
  g.W32(0x2C8, 0);
  // GPIO mode, then the main control bits one by one.
  g.W32(0x1B0, 0x00008E00);
  for (ULONG value : {0x8000u, 0xC000u, 0xC400u, 0xE400u, 0xE400u, 0xEC00u, 0xEE00u, 0xEF00u}) g.W32(0x2A8, value);
  // Video standard 3 again, the output format again, the capture size again with its pitch.
  g.Decoder625();
  g.OutputFormat();
  g.Geometry352x288();
  g.W32(0x208, 704);
  return g.writes;
}

class StartupSequence : public testing::DriverWorld, public ::testing::WithParamInterface<ChipKind> {
 protected:
  StartupSequence() : DriverWorld(GetParam()) {}
};

TEST_P(StartupSequence, StartWritesTheGoldenSequence) {
  Load();
  ASSERT_EQ(Add(), kernel::STATUS_SUCCESS);
  ASSERT_EQ(Start(), kernel::STATUS_SUCCESS);
  EXPECT_EQ(Chip().Writes(), StartupWrites(GetParam()));

  // The status reads of the standard and the size changes come after their writes.
  const auto& log = Chip().Log();
  std::vector<ULONG> statusReads;
  for (const RegisterAccess& access : log)
    if (!access.write && (access.offset == 0x11E || access.offset == 0x11F || access.offset == 0x006 ||
                          access.offset == 0x007))
      statusReads.push_back(access.offset);
  EXPECT_THAT(statusReads, ::testing::ElementsAre(0x11E, 0x11F, 0x006, 0x007));

  // The final state: the decoder's own saturation value 0x3D wins over the picture control's
  // 0x3C, because the standard is set again after the picture controls.
  EXPECT_EQ(Chip().Peek(0x10C, 1), 0x3Du);
  EXPECT_EQ(Chip().Peek(0x10A, 1), 0x80u);
  EXPECT_EQ(Chip().Peek(0x10B, 1), 0x44u);
  EXPECT_EQ(Chip().Peek(0x10D, 1), 0x00u);
  EXPECT_EQ(Chip().Peek(0x1B0, 4), 0x8E00u);
  EXPECT_EQ(Chip().Peek(0x208, 4), 704u);
  EXPECT_EQ(Chip().Peek(0x2A8, 4) >> 8 & 0xFF, 0xEFu);
  EXPECT_EQ(Chip().Peek(0x05C, 2), 352u);
  EXPECT_EQ(Chip().Peek(0x05E, 2), 288u);

  bool audioTouched = false;
  for (const RegisterAccess& access : Chip().Writes())
    if (access.offset >= 0x158 && access.offset <= 0x176) audioTouched = true;
  EXPECT_EQ(audioTouched, GetParam() == ChipKind::Saa7134);
  Remove();
}

TEST_P(StartupSequence, RemoveStopsCaptureAndLeavesTheGlobalEnables) {
  Load();
  ASSERT_EQ(Add(), kernel::STATUS_SUCCESS);
  ASSERT_EQ(Start(), kernel::STATUS_SUCCESS);
  Chip().Poke(0x2A8, 4, 0xEF41);  // as if capture ran on both channels
  Chip().ClearLog();
  EXPECT_EQ(Remove(), kernel::STATUS_SUCCESS);
  std::vector<RegisterAccess> expected = {{true, 0x041, 1, 0}, {true, 0x004, 1, 0}, {true, 0x2C4, 4, 0},
                                          {true, 0x2A8, 4, 0xEF40}};
  if (GetParam() == ChipKind::Saa7134) expected.push_back({true, 0x2A8, 4, 0xEF00});
  EXPECT_EQ(Chip().Writes(), expected);
}

INSTANTIATE_TEST_SUITE_P(BothChips, StartupSequence, ::testing::Values(ChipKind::Saa7134, ChipKind::Saa7130),
                         [](const auto& info) { return info.param == ChipKind::Saa7134 ? "Saa7134" : "Saa7130"; });

}  // namespace
}  // namespace grabcore
