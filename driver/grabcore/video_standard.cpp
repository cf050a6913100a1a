/*
 * Fixed hardware settings of the chip: one scaler record for each TV line system, the lookup from
 * a standard number to a record, the prescaler rows and the decoder's values for each line system.
 */
#include "driver/grabcore/video_standard.h"

namespace grabcore {

const VideoStandardRecord kVideoStandard625{{0x18, 0x40, 0x81, 0x2A, 0x06, 0x1C, 4, 723, 22, 309, 7, 22, 4, 720, 288, 0}};
const VideoStandardRecord kVideoStandard525{{0x59, 0x40, 0x89, 0x2A, 0x0E, 0x18, 4, 707, 16, 255, 10, 21, 1, 704, 240, 0}};

// Numbers 1, 2 and 6 select the 525-line record, and 3, 4, 5 and 7 the 625-line one. Any other
// number gives null, which leaves the current record in place.
const VideoStandardRecord* RecordForStandard(LONG standard) {
  switch (standard) {
    case 1:
    case 2:
    case 6:
      return &kVideoStandard525;
    case 3:
    case 4:
    case 5:
    case 7:
      return &kVideoStandard625;
    default:
      return nullptr;
  }
}

namespace {
constexpr std::array<PrescalerRow, 10> kPrescalerTable{{
    {1, 0, 0, 0, 2},
    {2, 2, 1, 2, 2},
    {3, 4, 1, 3, 2},
    {4, 8, 1, 4, 2},
    {5, 8, 1, 4, 2},
    {6, 8, 1, 4, 3},
    {7, 8, 1, 4, 3},
    {8, 15, 0, 4, 3},
    {9, 15, 0, 4, 3},
    {10, 16, 1, 5, 3},
}};
}  // namespace

// A linear search over the ten rows; a prescale outside 1 to 10 gives nullopt.
std::optional<PrescalerRow> FindPrescalerRow(ULONG prescale) {
  for (const PrescalerRow& row : kPrescalerTable)
    if (row.prescale == prescale) return row;
  return std::nullopt;
}

// Each entry holds one decoder address with its 625-line and 525-line value. Only some addresses
// differ between the two, such as 0x108, 0x10C and 0x114.
const std::array<DecoderValue, 23> kDecoderLineSystemValues{{
    {0x101, 0x08, 0x08}, {0x102, 0xC3, 0xC3}, {0x103, 0x00, 0x00}, {0x104, 0x90, 0x90}, {0x105, 0x90, 0x90},
    {0x106, 0xEB, 0xEB}, {0x107, 0xE0, 0xE0}, {0x108, 0x18, 0x59}, {0x109, 0x40, 0x40}, {0x10A, 0x80, 0x80},
    {0x10B, 0x44, 0x44}, {0x10C, 0x3D, 0x43}, {0x10D, 0x00, 0x00}, {0x10E, 0x81, 0x89}, {0x10F, 0x2A, 0x2A},
    {0x110, 0x06, 0x0E}, {0x111, 0x00, 0x00}, {0x114, 0x01, 0x40}, {0x115, 0x11, 0x11}, {0x116, 0xFE, 0xFE},
    {0x117, 0x1C, 0x18}, {0x118, 0x40, 0x40}, {0x119, 0x80, 0x80},
}};

}  // namespace grabcore
