/*
 * Forwards every sink call to the window's sink while the gate is open, each under one lock. Close
 * clears the flag under that lock, so a call already passing finishes first and none reaches the
 * sink afterwards.
 */
#include "viewer/live/pane_sink_gate.h"

namespace dvr {

void PaneSinkGate::Close() {
  {
    std::lock_guard lock(mutex_);
    // A second Close returns here, so the blank picture is sent only once.
    if (!open_) return;
    open_ = false;
  }
  // Called on the window's sink directly: the gate is already shut to the channel's own calls.
  sink_.ChannelStopped(pane_);
}

void PaneSinkGate::Present(int pane, const PanePicture& picture) {
  std::lock_guard lock(mutex_);
  if (open_) sink_.Present(pane, picture);
}

void PaneSinkGate::PresentFrame(int pane, const PanePicture& picture, std::vector<uint8_t>& frame) {
  std::lock_guard lock(mutex_);
  if (open_) sink_.PresentFrame(pane, picture, frame);
}

void PaneSinkGate::FlushPresented() {
  std::lock_guard lock(mutex_);
  if (open_) sink_.FlushPresented();
}

void PaneSinkGate::ChannelStopped(int pane) {
  std::lock_guard lock(mutex_);
  if (open_) sink_.ChannelStopped(pane);
}

void PaneSinkGate::StreamDown(int pane, std::string_view caption) {
  std::lock_guard lock(mutex_);
  if (open_) sink_.StreamDown(pane, caption);
}

}  // namespace dvr
