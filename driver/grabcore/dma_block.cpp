/*
 * Lays the DMA register views over the mapped window and puts the hardware into a known state: the
 * two driven channels get their control fields, the FIFO fields at bits 0 and 24 get their sizes
 * and thresholds, and both interrupt enables go to zero. SetVideoPitch later fits channel 0 and
 * the capture state to a picture size.
 */
#include "driver/grabcore/dma_block.h"

namespace grabcore {

namespace {
constexpr ULONG kChannelRegisters = 0x200;
constexpr ULONG kChannelStride = 16;
constexpr LONG kFieldLines = 288;

// Channel n starts at 0x200 + 16n, so channel 6 starts at 0x260.
UCHAR* ChannelWindow(UCHAR* window, int channel) {
  return window + kChannelRegisters + kChannelStride * static_cast<ULONG>(channel);
}
}  // namespace

DmaChannel::DmaChannel(UCHAR* w) : baseAddress1(w), baseAddress2(w + 4), pitch(w + 8), control(w + 12) {}

DmaChannelWithFields::DmaChannelWithFields(UCHAR* w)
    : DmaChannel(w), byteSwap(&control, 24, 2), burst(&control, 21, 3), mmuEnable(&control, 20, 1),
      pageTableBase(&control, 0, 20) {}

DmaBlock::DmaBlock(UCHAR* window)
    : interruptEnable1(window + 0x2C4), interruptEnable2(window + 0x2C8), channel0(ChannelWindow(window, 0)),
      channels1To5{DmaChannel(ChannelWindow(window, 1)), DmaChannel(ChannelWindow(window, 2)),
                   DmaChannel(ChannelWindow(window, 3)), DmaChannel(ChannelWindow(window, 4)),
                   DmaChannel(ChannelWindow(window, 5))},
      channel6(ChannelWindow(window, 6)), fifoSizes(window + 0x2A0), fifoSize24(&fifoSizes, 24, 4),
      fifoSize16(&fifoSizes, 16, 4), fifoSize8(&fifoSizes, 8, 4), fifoSize0(&fifoSizes, 0, 4),
      fifoThresholds(window + 0x2A4), fifoThreshold24(&fifoThresholds, 24, 2), fifoThreshold16(&fifoThresholds, 16, 2),
      fifoThreshold8(&fifoThresholds, 8, 2), fifoThreshold0(&fifoThresholds, 0, 2) {
  // The control word is zeroed first so the field writes after it start from known bits.
  channel0.control.Write(0);
  channel0.byteSwap.Write(1);
  channel0.burst.Write(7);
  channel0.mmuEnable.Write(1);
  fifoSize0.Write(7);
  fifoThreshold0.Write(3);
  channel6.control.Write(0);
  channel6.byteSwap.Write(0);
  channel6.burst.Write(7);
  channel6.mmuEnable.Write(0);
  fifoSize24.Write(8);
  fifoThreshold24.Write(2);
  interruptEnable1.Write(0);
  interruptEnable2.Write(0);
}

void DmaBlock::SetVideoPitch(LONG width, LONG height) {
  auto w = static_cast<ULONG>(width);
  // For a picture 704 wide and above 288 lines, the pitch is 2816, two lines, so each field's line
  // leaves room for the other field's; at 288 lines or fewer the pitch is 1408, and bytesPerLine
  // is 1408 either way.
  if (height > kFieldLines) {
    channel0.pitch.Write(4 * w);
    interlaced = 1;
  } else {
    channel0.pitch.Write(2 * w);
    interlaced = 0;
  }
  bytesPerLine = 2 * w;
  captureLines = static_cast<ULONG>(height);
}

}  // namespace grabcore
