/*
 * Keeps the shared sound pane within the current layout and builds the sound menu from it.
 * SetPaneCount and Run both go through SetAudioPane, which records the pane it replaces. Model
 * reads the shared value to place the check mark.
 */
#include "viewer/app/control/audio_menu.h"

#include <string>

#include "viewer/app/settings/viewer_strings.h"

namespace dvr::viewer {

void AudioMenu::SetPaneCount(int paneCount) {
  if (paneCount < 0) paneCount = 0;
  if (paneCount > kMaxPanes) paneCount = kMaxPanes;
  paneCount_ = paneCount;
  // Example: pane 5 has the sound and the count drops to 4, so 5 >= 4 and the sound turns off. A
  // muted value of -1 never trips this test.
  if (audioPane_.load() >= paneCount_) SetAudioPane(-1);
}

bool AudioMenu::SetAudioPane(int pane) {
  if (pane < -1 || pane >= paneCount_) return false;
  const int now = audioPane_.load();
  if (pane == now) return true;
  // This is reached only on a real change, so choosing the same pane again keeps the earlier
  // previous pane.
  previous_ = now;
  audioPane_.store(pane);
  return true;
}

bool AudioMenu::Run(int id) {
  if (id == kAudioMuteId) return SetAudioPane(-1);
  // Example: id 6003 becomes pane 3, which SetAudioPane still refuses when the layout has 3 panes
  // or fewer.
  if (id >= kAudioPaneBase && id < kAudioPaneBase + kMaxPanes) return SetAudioPane(id - kAudioPaneBase);
  return false;
}

MenuModel AudioMenu::Model() const {
  MenuModel menu{MenuItem(kAudioMuteId, text::kMenuMute)};
  const int on = audioPane_.load();
  for (int k = 0; k < paneCount_; ++k)
    menu.push_back(MenuCheckItem(kAudioPaneBase + k, "channel " + std::to_string(k + 1), k == on));
  return menu;
}

}  // namespace dvr::viewer
