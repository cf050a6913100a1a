// Snapshot and print writes off the window's thread: the save and print dialogs stay on the
// window's thread, and what they chose is written (the bitmap with its fsync, the printer's pages)
// by one thread ("player-stills") that takes the jobs in order. A job hands its outcome back to the
// window through a queued call.
#pragma once

#include "platform/job_thread.h"

namespace dvr::player {

class StillWriter : public platform::JobThread {
 public:
  StillWriter() : JobThread("player-stills") {}
};

}  // namespace dvr::player
