#pragma once
// The chip's DMA registers: the interrupt enables, the seven channels (the driver uses channel 0
// for video and channel 6 for audio, each with an MMU that walks a page table), the FIFO sizes
// and thresholds, and the capture state that goes with them.
#include <array>

#include "driver/grabcore/register_run.h"

namespace grabcore {

struct CaptureRequest;

struct DmaChannel {
  explicit DmaChannel(UCHAR* channelWindow);  // window + 0x200 + 16 * channel
  Register32 baseAddress1;
  Register32 baseAddress2;
  Register32 pitch;
  Register32 control;
};

// A channel the driver drives: its registers and the fields of its control word.
struct DmaChannelWithFields : DmaChannel {
  explicit DmaChannelWithFields(UCHAR* channelWindow);
  BitField byteSwap;       // bits 24-25
  BitField burst;          // bits 21-23
  BitField mmuEnable;      // bit 20
  BitField pageTableBase;  // bits 0-19: the page table's bus address >> 12
};

class DmaBlock {
 public:
  // Channel 0 set up for video through its MMU, channel 6 for audio, the FIFOs sized and the
  // interrupts off.
  explicit DmaBlock(UCHAR* window);
  DmaBlock(const DmaBlock&) = delete;
  DmaBlock& operator=(const DmaBlock&) = delete;

  // Above one field the chip writes both fields interleaved: twice the pitch.
  void SetVideoPitch(LONG width, LONG height);

  Register32 interruptEnable1;  // 0x2C4
  Register32 interruptEnable2;  // 0x2C8
  DmaChannelWithFields channel0;
  std::array<DmaChannel, 5> channels1To5;
  DmaChannelWithFields channel6;
  Register32 fifoSizes;  // 0x2A0
  BitField fifoSize24;
  BitField fifoSize16;
  BitField fifoSize8;
  BitField fifoSize0;
  Register32 fifoThresholds;  // 0x2A4
  BitField fifoThreshold24;
  BitField fifoThreshold16;
  BitField fifoThreshold8;
  BitField fifoThreshold0;
  ULONG bytesPerLine = 0;
  ULONG captureLines = 0;  // the capture height: lines a buffer must hold
  UCHAR interlaced = 0;
  UCHAR running = 0;
  CaptureRequest* currentVideoRequest = nullptr;
  CaptureRequest* currentAudioRequest = nullptr;
};

}  // namespace grabcore
