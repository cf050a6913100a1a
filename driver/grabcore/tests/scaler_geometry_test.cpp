// Scaler geometry and picture controls, on a chip context built over the simulated chip.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "driver/grabcore/chip_context.h"
#include "driver/grabcore/tests/driver_world.h"

namespace grabcore {
namespace {

using namespace kernel;

// Fixture over the whole driver world; Context reaches the chip context on the device extension,
// which exists after Bring.
class Geometry : public testing::DriverWorld {
 protected:
  ChipContext& Context() { return *Extension()->chipContext; }
  // Peek reads the simulated chip directly, outside the driver and the access log.
  ULONG Reg(ULONG offset, int width) { return Chip().Peek(offset, width); }
};

struct SizeCase {
  const char* name;
  LONG standard;
  LONG width;
  LONG height;
  ULONG sourceTiming;
  ULONG prescale;
  ULONG increment;
  ULONG ratio;
  ULONG taskAGain;
  ULONG taskBFilter;
  ULONG taskBGain;
  ULONG pitch;
};

TEST_F(Geometry, CaptureSizesOnBothLineSystems) {
  Bring();
  // The rows follow simple arithmetic. 176x120 expects ratio 2457, which is 1024 * 288 / 120
  // truncated, and gain 26, which is 64 * 1024 / 2457 truncated. 320x240 on standard 1 expects
  // increment 1126, which is 1024 * 704 / (2 * 320) truncated. Pitch is twice the width, or four
  // times it when a height over 288 makes the capture interlaced (704 * 4 = 2816).
  const SizeCase cases[] = {
      {"start-up 352x288", 3, 352, 288, 0x2004, 2, 1024, 1024, 64, 0, 64, 704},
      {"full 704x576", 3, 704, 576, 0x2004, 1, 1024, 1024, 64, 0, 64, 2816},
      {"small 176x120", 3, 176, 120, 0x2004, 4, 1024, 2457, 26, 1, 26, 352},
      {"525 lines 320x240", 1, 320, 240, 0x2001, 2, 1126, 1024, 64, 0, 64, 640},
      {"standard 2 keeps 1024", 2, 320, 240, 0x2001, 2, 1024, 1024, 64, 0, 64, 640},
      {"wider than the line", 1, 1000, 240, 0x2001, 1, 720, 1024, 64, 0, 64, 2000},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The standard is set before the size in every row, so each size is worked out against the
    // record that row selects.
    Context().SetVideoStandard(c.standard);
    Context().SetCaptureSize(c.width, c.height);
    EXPECT_EQ(Reg(0x000, 2), c.sourceTiming);
    EXPECT_EQ(Reg(0x060, 1), c.prescale);
    EXPECT_EQ(Reg(0x0A0, 1), c.prescale);
    EXPECT_EQ(Reg(0x06C, 2), c.increment);
    EXPECT_EQ(Reg(0x070, 2), c.ratio);
    EXPECT_EQ(Reg(0x0B0, 2), c.ratio);
    EXPECT_EQ(Reg(0x072, 1), 1u);
    EXPECT_EQ(Reg(0x065, 1), c.taskAGain);
    EXPECT_EQ(Reg(0x066, 1), c.taskAGain);
    EXPECT_EQ(Reg(0x0B2, 1), c.taskBFilter);
    EXPECT_EQ(Reg(0x0A5, 1), c.taskBGain);
    // The output size registers take the requested width and height unchanged, even 1000, which is
    // wider than the line.
    EXPECT_EQ(Reg(0x05C, 2), static_cast<ULONG>(c.width));
    EXPECT_EQ(Reg(0x05E, 2), static_cast<ULONG>(c.height));
    EXPECT_EQ(Reg(0x208, 4), c.pitch);
    EXPECT_EQ(Context().dma.bytesPerLine, 2 * static_cast<ULONG>(c.width));
    EXPECT_EQ(Context().dma.interlaced, c.height > 288 ? 1 : 0);
  }
  // The 525-line window came with the first size after the standard.
  EXPECT_EQ(Reg(0x056, 2), 707u);
  EXPECT_EQ(Reg(0x05A, 2), 255u);
  // A height above 589,824 truncates the vertical ratio to 0: no gain instead of a division by 0.
  Context().SetVideoStandard(3);
  Context().SetCaptureSize(352, 600000);
  EXPECT_EQ(Reg(0x070, 2), 0u);
  EXPECT_EQ(Reg(0x065, 1), 0u);
  EXPECT_EQ(Reg(0x066, 1), 0u);
  EXPECT_EQ(Reg(0x0A5, 1), 64u);
  EXPECT_EQ(Remove(), STATUS_SUCCESS);
}

TEST_F(Geometry, PrescaleBeyondTheTableKeepsThePrescalerAndZeroSizesWriteNothing) {
  Bring();
  ULONG before = Reg(0x060, 4);
  // 720 / 64 = 11 has no prescaler row, so the prescaler registers keep their earlier values while
  // the size is still written.
  Context().SetCaptureSize(64, 288);  // prescale 11
  EXPECT_EQ(Reg(0x060, 4), before);
  EXPECT_EQ(Reg(0x05C, 2), 64u);
  Chip().ClearLog();
  // A zero width or height returns before any register write.
  Context().scaler.SetScalerGeometry(0, 288);
  Context().scaler.SetScalerGeometry(352, 0);
  EXPECT_TRUE(Chip().Writes().empty());
  EXPECT_EQ(Remove(), STATUS_SUCCESS);
}

TEST_F(Geometry, StandardsPairWindowsAndDecoderValues) {
  Bring();
  Context().SetVideoStandard(4);  // 625-line window, 525-line decoder values
  // 0x59 is the 525-line value the decoder table holds for 0x108.
  EXPECT_EQ(Reg(0x108, 1), 0x59u);
  EXPECT_EQ(Context().scaler.standardRecord, &kVideoStandard625);
  // Standard 8 has no record, so the 625-line record stays while the number itself is stored.
  Context().SetVideoStandard(8);  // keeps the record; decoder 525
  EXPECT_EQ(Context().scaler.standardRecord, &kVideoStandard625);
  EXPECT_EQ(Context().scaler.standardNumber, 8);
  Context().SetVideoStandard(3);
  // Back on standard 3, the decoder gets the 625-line values again.
  EXPECT_EQ(Reg(0x108, 1), 0x18u);
  EXPECT_EQ(Reg(0x10C, 1), 0x3Du);
  EXPECT_EQ(Remove(), STATUS_SUCCESS);
}

TEST_F(Geometry, PictureControlsMapTheUserRange) {
  Bring();
  struct {
    bool (DecoderBlock::*set)(LONG);
    LONG value;
    ULONG address;
    ULONG expected;
  } const cases[] = {
      {&DecoderBlock::SetBrightness, 0, 0x10A, 0},     {&DecoderBlock::SetBrightness, 2500, 0x10A, 64},
      {&DecoderBlock::SetBrightness, 5000, 0x10A, 128}, {&DecoderBlock::SetBrightness, 10000, 0x10A, 255},
      {&DecoderBlock::SetContrast, 0, 0x10B, 0x80},    {&DecoderBlock::SetContrast, 5000, 0x10B, 68},
      {&DecoderBlock::SetContrast, 10000, 0x10B, 127}, {&DecoderBlock::SetSaturation, 5000, 0x10C, 60},
      {&DecoderBlock::SetHue, 0, 0x10D, 0x80},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // Each setter takes 0 to 10000 and maps it onto the register's byte range.
    EXPECT_TRUE((Context().decoder.*c.set)(c.value));
    EXPECT_EQ(Reg(c.address, 1), c.expected);
  }
  Chip().ClearLog();
  // Values outside 0 to 10000 are refused with false, and nothing is written.
  EXPECT_FALSE(Context().decoder.SetContrast(10001));
  EXPECT_FALSE(Context().decoder.SetContrast(-1));
  EXPECT_TRUE(Chip().Writes().empty());
  EXPECT_EQ(Remove(), STATUS_SUCCESS);
}

}  // namespace
}  // namespace grabcore
