// The player window's own texts.
#pragma once

namespace dvr::player::text {

inline constexpr const char* kCaption = "Rewindor";
inline constexpr const char* kOpenTitle = "Open a DVR file";
inline constexpr const char* kOpenFilter = "dvr files (.dvr) (*.dvr)";
// The status when no player exists: at start, after Close, and from StateStatusText with no
// player.
inline constexpr const char* kNoPlayer = "Status: Stoped";
inline constexpr const char* kStoppedShort = "Stopped";
inline constexpr const char* kStopped = "Status: Stopped";
inline constexpr const char* kPlaying = "Status: Playing";
inline constexpr const char* kPaused = "Status: Paused";
inline constexpr const char* kForward = "Status: Forward...";
inline constexpr const char* kStep = "Status: Step...";
inline constexpr const char* kOpening = "Status: Open file...";
inline constexpr const char* kNoPicture = "Status: No picture";
// %1 is the refused feature sent with noPicture; it is used when none of the file's pictures can
// be shown.
inline constexpr const char* kNoPictureRefusedFormat = "Status: No picture - refused for %1";  // the feature
inline constexpr const char* kRefusedFormat = "Status: Playing - pictures refused for %1";   // the feature
// Both arguments are mm:ss from MinutesSeconds: the time of the skipped record and where play
// resumed.
inline constexpr const char* kDamagedFormat = "Status: Playing - a damaged record after %1 was skipped, on from %2";
inline constexpr const char* kClipRecording = "正在录制";
// %1 is the absolute clip folder and %2 the last clip's file name; it is shown when Record is
// turned off with no failure.
inline constexpr const char* kClipDoneFormat = "%1/%2 录制完成";  // folder, clip name
inline constexpr const char* kClipFailedFormat = "Clip not written: %1";  // the reason
// The time label after a reset of the position display and on exit.
inline constexpr const char* kTimeCleared = "00-00-00 00:00:00";
inline constexpr const char* kAboutTitle = "About Rewindor";
inline constexpr const char* kAboutVersion = "Version: Rewindor7.4";

}  // namespace dvr::player::text
