#pragma once
// The chip's output-format registers: the pixel format the DMA delivers.
#include "driver/grabcore/register_run.h"

namespace grabcore {

class OutputFormatBlock {
 public:
  // Writes the one format the driver uses.
  explicit OutputFormatBlock(UCHAR* window);
  OutputFormatBlock(const OutputFormatBlock&) = delete;
  OutputFormatBlock& operator=(const OutputFormatBlock&) = delete;

  // The argument is not looked at: the format is always packed 4:2:2.
  void SetOutputFormat(ULONG format);
  Register8* Find(ULONG address);

 private:
  RegisterRun<Register8, 0x300, 0x305> first_;
  RegisterRun<Register8, 0x308, 0x30B> second_;
};

}  // namespace grabcore
