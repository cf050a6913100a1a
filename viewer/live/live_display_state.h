// The viewer-wide display state that the players read on their decoding threads: which pane has
// the sound, whether a pane is enlarged and which one is selected. The window code owns it and
// changes it on the user-interface thread.
#pragma once

#include <atomic>

namespace dvr {

struct LiveDisplayState {
  std::atomic<int> audio_pane{-1};    // -1: sound off
  std::atomic<bool> enlarged{false};  // one pane fills the video area
  std::atomic<int> selected_pane{0};  // the enlarged pane while enlarged

  // A pane's picture is shown unless another pane is enlarged.
  bool Shows(int pane) const { return !enlarged.load() || selected_pane.load() == pane; }
};

}  // namespace dvr
