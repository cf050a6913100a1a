// Where a DvrPlayer's pictures and events reach Rewindor's window: the file engine's sink, and the
// clips the player cuts. Called on the reader thread; no call blocks on the window.
#pragma once

#include <string>

#include "playback/playback_sink.h"

namespace dvr {

enum class ClipEventKind {
  Started,   // the clip file was created and its head written
  Finished,  // the clip was finalised: head and index rewritten, file closed
  Failed,    // the clip could not be created or written; what was written is finalised
};

struct ClipEvent {
  ClipEventKind kind = ClipEventKind::Started;
  std::string path;    // the clip's file
  std::string reason;  // Failed: why, one English line
};

class PlayerSink : public PlaybackSink {
 public:
  virtual void Clip(const ClipEvent& /*event*/) {}
};

}  // namespace dvr
