/*
 * Wraps one card's mapped register window. The constructor first lets each register block write
 * its own start-up values in member order, then sets the GPIO mode, the main control bits, the
 * start-up standard, the output format and the start-up capture size. Later standard and size
 * changes are passed to the scaler, decoder and DMA blocks in a fixed order. StopCapture, which
 * the destructor also runs, switches off the scaler tasks, the interrupt enables and the DMA
 * transfers.
 */
#include "driver/grabcore/chip_context.h"

namespace grabcore {

namespace {
constexpr int kVideoChannel = 0;
constexpr int kAudioChannel = 6;
}  // namespace

// The blocks are members in the order their start-up values are written: decoder, output
// format, scaler, GPIO (nothing), DMA; the rest follows in the body.
ChipContext::ChipContext(UCHAR* window, CaptureDeviceExtension* owner, bool saa7134)
    : mainControl(window + 0x2A8),
      mainControlBits{BitField(&mainControl, 15, 1), BitField(&mainControl, 14, 1), BitField(&mainControl, 13, 1),
                      BitField(&mainControl, 12, 1), BitField(&mainControl, 11, 1), BitField(&mainControl, 10, 1),
                      BitField(&mainControl, 9, 1), BitField(&mainControl, 8, 1)},
      transferEnable{BitField(&mainControl, 0, 1), BitField(&mainControl, 1, 1), BitField(&mainControl, 2, 1),
                     BitField(&mainControl, 3, 1), BitField(&mainControl, 4, 1), BitField(&mainControl, 5, 1),
                     BitField(&mainControl, 6, 1)},
      status(window + 0x2C0),
      interruptReport(window + 0x2CC),
      extension(owner),
      decoder(window, saa7134),
      outputFormat(window),
      scaler(window),
      gpio(window),
      dma(window),
      saa7134_(saa7134) {
  gpio.mode.Write(kStartupGpioMode);
  // The main control bits are written one at a time in this order, and bit 12 is the only one
  // cleared.
  MainControlBit(15).Write(1);
  MainControlBit(14).Write(1);
  MainControlBit(10).Write(1);
  MainControlBit(13).Write(1);
  MainControlBit(12).Write(0);
  MainControlBit(11).Write(1);
  MainControlBit(9).Write(1);
  MainControlBit(8).Write(1);
  SetVideoStandard(kStartupStandard);
  outputFormat.SetOutputFormat(4);
  SetCaptureSize(kStartupWidth, kStartupHeight);
}

ChipContext::~ChipContext() { StopCapture(); }

// Index 0 holds bit 15, so only bits 8 to 15 are valid; for example, bit 9 maps to index 6.
BitField& ChipContext::MainControlBit(int bit) { return mainControlBits[static_cast<std::size_t>(15 - bit)]; }

void ChipContext::SetVideoStandard(LONG standard) {
  scaler.SelectStandard(standard);
  decoder.standardNumber = standard;
  decoder.SetDecoderStandard(standard);
  decoder.ReadDecoderStatus();
}

void ChipContext::SetCaptureSize(LONG width, LONG height) {
  // Heights above 288 are captured interlaced, so the start-up 288 stays per field while 576 turns
  // interlacing on. The flag is set before the geometry is written.
  scaler.interlaced = height > 288;
  scaler.SetScalerGeometry(width, height);
  scaler.ReadScalerStatus();
  dma.SetVideoPitch(width, height);
}

void ChipContext::StopCapture() {
  scaler.StopVideoTasks();
  dma.running = 0;
  dma.interruptEnable1.Write(0);
  TransferEnable(kVideoChannel).Write(0);
  // The audio transfer enable is touched only on an SAA7134.
  if (saa7134_) TransferEnable(kAudioChannel).Write(0);
}

}  // namespace grabcore
