/*
 * Writes the same four bytes at 0x300 to 0x303 on construction and on every SetOutputFormat call.
 */
#include "driver/grabcore/output_format_block.h"

namespace grabcore {

OutputFormatBlock::OutputFormatBlock(UCHAR* window) : first_(window), second_(window) { SetOutputFormat(4); }

void OutputFormatBlock::SetOutputFormat(ULONG) {
  first_.At(0x300).Write(0x00);
  first_.At(0x302).Write(0x00);
  first_.At(0x301).Write(0x06);
  first_.At(0x303).Write(0x06);
}

// The first run is searched before the second; an address outside both gives null.
Register8* OutputFormatBlock::Find(ULONG address) {
  if (first_.Holds(address)) return &first_.At(address);
  if (second_.Holds(address)) return &second_.At(address);
  return nullptr;
}

}  // namespace grabcore
