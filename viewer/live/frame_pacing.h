// How long a single-stream live channel waits before it shows the next picture: the gap between
// the record times, made shorter while records pile up in the ring so the picture catches up.
#pragma once

#include <cstdint>

namespace dvr {

class FramePacer {
 public:
  // The wait before the picture of record time t (ms), with `queued` records waiting in the ring.
  int FrameDelay(uint32_t t, int queued);

 private:
  uint32_t last_time_ = 0;
};

}  // namespace dvr
