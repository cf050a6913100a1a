#pragma once
// The two TV line systems as the scaler needs them, the decoder's own line-system values and the
// prescaler table: fixed hardware settings of the chip.
#include <array>
#include <optional>

#include "driver/kernel/types.h"

namespace grabcore {

using kernel::LONG;
using kernel::UCHAR;
using kernel::ULONG;

// 16 values; the scaler reads them from index 6 on.
struct VideoStandardRecord {
  enum Index {
    kDecoder108, kDecoder109, kDecoder10E, kDecoder10F, kDecoder110, kDecoder117,
    kHorizontalStart, kHorizontalStop, kVideoVerticalStart, kVideoVerticalStop,
    kVbiVerticalStart, kVbiVerticalStop, kSourceTiming, kFullWidth, kLinesPerField, kReserved,
  };
  std::array<ULONG, 16> values;
  ULONG operator[](int index) const { return values[static_cast<std::size_t>(index)]; }
};

extern const VideoStandardRecord kVideoStandard625;
extern const VideoStandardRecord kVideoStandard525;

// The standard number the driver starts with: the 625-line system.
constexpr LONG kStartupStandard = 3;

// The record a standard number selects; null for a number that keeps the current record.
const VideoStandardRecord* RecordForStandard(LONG standard);

struct PrescalerRow {
  ULONG prescale;
  UCHAR accumulationLength;
  UCHAR c21;
  UCHAR dcGain;
  UCHAR verticalPrefilter;
};

std::optional<PrescalerRow> FindPrescalerRow(ULONG prescale);

struct DecoderValue {
  ULONG address;
  UCHAR value625;
  UCHAR value525;
};

// In the order they are written.
extern const std::array<DecoderValue, 23> kDecoderLineSystemValues;

}  // namespace grabcore
