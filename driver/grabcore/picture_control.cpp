/*
 * Maps a picture-control value onto a register range, linearly on each side of the two middles.
 */
#include "driver/grabcore/picture_control.h"

namespace grabcore {

using kernel::ULONG;

// With the user range, brightness 2500 gives 128 * 2500 / 5000 + 0 = 64, and 7500 gives 2500 * 127
// / 5000 + 128 = 191. Hue 5000 gives 128 * 5000 / 5000 - 128 = 0. On a return of 1, *out is left
// unwritten.
int MapPictureControl(LONG value, const PictureRange& user, LONG* out, const PictureRange& reg) {
  LONG lowSpan = user.middle - user.minimum;
  LONG highSpan = user.maximum - user.middle;
  if (lowSpan == 0 || highSpan == 0) return 1;
  // The products are non-negative for values inside the user range and divide unsigned.
  if (value <= user.middle) {
    ULONG product = static_cast<ULONG>(reg.middle - reg.minimum) * static_cast<ULONG>(value);
    *out = static_cast<LONG>(product / static_cast<ULONG>(lowSpan)) + reg.minimum;
  } else {
    ULONG product = static_cast<ULONG>(value - user.middle) * static_cast<ULONG>(reg.maximum - reg.middle);
    *out = static_cast<LONG>(product / static_cast<ULONG>(highSpan)) + reg.middle;
  }
  return 0;
}

}  // namespace grabcore
