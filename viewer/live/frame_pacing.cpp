#include "viewer/live/frame_pacing.h"

namespace dvr {

int FramePacer::FrameDelay(uint32_t t, int queued) {
  // The difference in 64 bits: a time that went backwards gives a negative gap, not a huge one.
  int64_t d = int64_t(t) - int64_t(last_time_);
  last_time_ = t;
  if (d < 1 || d > 400) d = 40;
  if (queued > 5) {
    if (d >= 101) {
      d -= 30;
    } else if (d >= 61) {
      d -= 20;
    } else if (d >= 31) {
      d -= 10;
    }
  }
  return int(d);
}

}  // namespace dvr
