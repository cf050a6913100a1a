// The player window's command ids (menu items, toolbar buttons, the mute icon) and the toolbar
// button states.
#pragma once

namespace dvr::player {

namespace cmd {
inline constexpr int kCloseBox = 2;
inline constexpr int kExit = 105;
inline constexpr int kAbout = 104;
inline constexpr int kOpen = 32786;
inline constexpr int kOpenAlias = 1141;
inline constexpr int kClose = 32787;
inline constexpr int kPlay = 32788;
inline constexpr int kPlayAlias = 1073;
inline constexpr int kPause = 32810;
inline constexpr int kStop = 32789;
inline constexpr int kStopAlias = 1066;
inline constexpr int kForward = 1046;
inline constexpr int kSpeedHalf = 32823;
inline constexpr int kSpeed2X = 32791;
inline constexpr int kSpeed4X = 32793;
inline constexpr int kSpeed8X = 32822;
inline constexpr int kSpeed16X = 32821;
inline constexpr int kStep = 1067;
inline constexpr int kRecord = 1099;
inline constexpr int kSaveBmp = 1068;
inline constexpr int kPrint = 1149;
inline constexpr int kVolumeUp = 32795;
inline constexpr int kVolumeDown = 32796;
inline constexpr int kMute = 32797;
inline constexpr int kMuteIcon = 1069;
}  // namespace cmd

// Toolbar button states: enabled, enabled and pressed, greyed.
enum ButtonState : int { kButtonEnabled = 4, kButtonChecked = 5, kButtonGreyed = 16 };

inline constexpr int kVolumeMax = 32;
inline constexpr int kVolumeStart = 15;
inline constexpr int kVolumeStep = 4;
// The widest picture shown at the small layout's 352 x 288.
inline constexpr int kSmallPictureMaxWidth = 352;

}  // namespace dvr::player
