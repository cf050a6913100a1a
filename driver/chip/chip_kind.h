#pragma once
// The two members of the capture-chip family the driver serves: both capture video, only the
// SAA7134 also captures sound.
#include <ostream>

#include "driver/kernel/types.h"

namespace chip {

enum class ChipKind { Saa7130, Saa7134 };

constexpr kernel::USHORT kPhilipsVendorId = 0x1131;

constexpr kernel::USHORT DeviceId(ChipKind kind) { return kind == ChipKind::Saa7134 ? 0x7134 : 0x7130; }

inline void PrintTo(ChipKind kind, std::ostream* out) { *out << (kind == ChipKind::Saa7134 ? "SAA7134" : "SAA7130"); }

}  // namespace chip
