// Which pane's sound plays, and the sound button's menu that chooses it: "静音" (sound off) and
// one "channel N" entry per pane of the layout (ids 6000 + pane, for every pane up to 36). The
// check mark sits on the pane that has the sound; a layout that drops that pane turns the sound
// off. The live channels read the chosen pane through LiveDisplayState.
#pragma once

#include <atomic>

#include "viewer/app/control/menu_model.h"
#include "viewer/app/panes/pane_grid.h"

namespace dvr::viewer {

constexpr int kAudioMuteId = 5999;
constexpr int kAudioPaneBase = 6000;  // + pane
constexpr int kSoundOnBitmap = 432;
constexpr int kSoundOffBitmap = 433;

inline bool IsAudioMenuId(int id) { return id >= kAudioMuteId && id < kAudioPaneBase + kMaxPanes; }

class AudioMenu {
 public:
  // `audioPane` is the shared value the decoding threads read; -1 = sound off.
  explicit AudioMenu(std::atomic<int>& audioPane) : audioPane_(audioPane) {}

  // Grows or shrinks the pane entries to `paneCount`; turns the sound off when its pane goes.
  void SetPaneCount(int paneCount);
  int PaneCount() const { return paneCount_; }

  // SetAudioPane: nothing when `pane` already has the sound; else the check moves to it.
  // -1 turns the sound off. Panes outside the layout are refused (false).
  bool SetAudioPane(int pane);
  int AudioPane() const { return audioPane_.load(); }
  int PreviousAudioPane() const { return previous_; }
  // The sound button's image: off, or on.
  int ButtonBitmap() const { return audioPane_.load() < 0 ? kSoundOffBitmap : kSoundOnBitmap; }
  // Runs a menu command (5999 or 6000 + pane); false for other ids.
  bool Run(int id);

  MenuModel Model() const;

 private:
  std::atomic<int>& audioPane_;
  int previous_ = -1;
  int paneCount_ = 0;
};

}  // namespace dvr::viewer
