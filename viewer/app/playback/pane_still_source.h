// A file player of a pane as the snapshot and print commands see it: it pauses so that no decode
// is half-way through the picture, hands over a copy of its current picture and plays on.
//
// Threads: called on the user-interface thread; the copy is taken under the player's own lock.
#pragma once

#include <cstdint>
#include <vector>

namespace dvr::viewer {

struct StillPicture {
  std::vector<uint8_t> yuy2;  // width x height pixels, 2 bytes each (Y0 U Y1 V)
  int width = 0;
  int height = 0;
};

class PaneStillSource {
 public:
  virtual ~PaneStillSource() = default;
  // Pauses the player when it plays; true when it was playing (ResumeAfterStill then plays on).
  virtual bool PauseForStill() = 0;
  virtual void ResumeAfterStill() = 0;
  // The current picture; false when nothing has been decoded yet.
  virtual bool CopyCurrentPicture(StillPicture& out) const = 0;
};

}  // namespace dvr::viewer
