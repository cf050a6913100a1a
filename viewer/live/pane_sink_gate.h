// A pane sink in front of the window's, one per channel or player. When the window takes a pane
// back, the channel or player is stopped and handed to a thread that ends it, while the pane may
// show another one at once: Close cuts the old one off, so no picture, blank picture or repaint
// request it still makes reaches the pane.
//
// Threads: the decoding threads present through it; Close runs on the user-interface thread and
// waits only for a call already passing through (a picture being handed over), never for the
// network, a disk or a join.
#pragma once

#include <mutex>

#include "viewer/live/pane_sink.h"

namespace dvr {

class PaneSinkGate final : public PaneSink {
 public:
  PaneSinkGate(PaneSink& sink, int pane) : sink_(sink), pane_(pane) {}

  // From here on nothing reaches the window's sink through the gate; the pane shows the blank
  // picture (in place of a picture handed over just before, which the window has not taken yet).
  void Close();

  void Present(int pane, const PanePicture& picture) override;
  void PresentFrame(int pane, const PanePicture& picture, std::vector<uint8_t>& frame) override;
  void FlushPresented() override;
  void ChannelStopped(int pane) override;
  void StreamDown(int pane, std::string_view caption) override;

 private:
  PaneSink& sink_;
  const int pane_;
  std::mutex mutex_;  // held while a call passes through
  bool open_ = true;
};

}  // namespace dvr
