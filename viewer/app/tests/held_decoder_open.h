// A decoder factory for the window tests whose first open holds the thread that makes it (a live
// channel's "live-connect", a remote player's "remote-decode") until the test lets it go, as a
// slow XviD open does. That open then gives the viewer's decoder, which tells when it is destroyed
// (with the channel or player that made it, or after a trial decode). Every later open gives the
// viewer's decoders.
#pragma once

#include <memory>

#include "viewer/live/live_decoders.h"

namespace dvr::viewer::test {

class HeldDecoderOpen {
 public:
  HeldDecoderOpen();
  // The factory to give the window (it shares this object's state and may outlive it).
  LiveDecoderFactory Factory() const;
  // Pumps events until the held open has begun (false after `ms`).
  bool WaitEntered(int ms) const;
  // The held open has returned (released, or given up after 10 s: a thread that waits for the
  // holder then fails its test instead of hanging).
  bool Returned() const;
  void Release();
  // Pumps events until the held open's decoder has been destroyed (false after `ms`).
  bool WaitGone(int ms) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace dvr::viewer::test
