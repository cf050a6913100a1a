#pragma once
// Everything the driver does to one card goes through its ChipContext: the main control word
// and its bits, status and interrupt report, the GPIO words, and the register blocks. Building
// it on a mapped register window writes the chip's start-up values; destroying it stops capture.
#include <array>

#include "driver/grabcore/decoder_block.h"
#include "driver/grabcore/dma_block.h"
#include "driver/grabcore/gpio_block.h"
#include "driver/grabcore/output_format_block.h"
#include "driver/grabcore/scaler_block.h"

namespace grabcore {

struct CaptureDeviceExtension;

// The start-up capture size.
constexpr LONG kStartupWidth = 352;
constexpr LONG kStartupHeight = 288;
// The GPIO mode the chip is given at start-up.
constexpr ULONG kStartupGpioMode = 0x00008E00;

class ChipContext {
 public:
  ChipContext(UCHAR* window, CaptureDeviceExtension* extension, bool saa7134);
  ~ChipContext();
  ChipContext(const ChipContext&) = delete;
  ChipContext& operator=(const ChipContext&) = delete;

  // Main control bits 8-15 (the chip's global enables) and the transfer enables 0-6.
  BitField& MainControlBit(int bit);
  BitField& TransferEnable(int channel) { return transferEnable[static_cast<std::size_t>(channel)]; }

  void SetVideoStandard(LONG standard);
  void SetCaptureSize(LONG width, LONG height);
  // Scaler tasks off, interrupts off, the transfers off; the current requests stay where they are.
  void StopCapture();

  bool IsSaa7134() const { return saa7134_; }

  Register32 mainControl;                 // 0x2A8
  std::array<BitField, 8> mainControlBits;  // bits 15 down to 8
  std::array<BitField, 7> transferEnable;   // bits 0 to 6; 0 video DMA, 6 audio DMA
  Register32 status;                      // 0x2C0; bit 4: a video signal is present
  Register32 interruptReport;             // 0x2CC
  ULONG gpioOutputWord = 0;
  ULONG gpioModeWord = kStartupGpioMode;
  CaptureDeviceExtension* extension;
  DecoderBlock decoder;
  OutputFormatBlock outputFormat;
  ScalerBlock scaler;
  GpioBlock gpio;
  DmaBlock dma;

 private:
  bool saa7134_;
};

}  // namespace grabcore
