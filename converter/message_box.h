// Remuxor's messages are boxes on the user's display as well as lines on its message stream. A box
// never holds Remuxor up: it is shown by a program of its own (remuxor-box, beside Remuxor),
// started detached with its standard streams on /dev/null, so Remuxor's exit code and its caller's
// pipes come back at once while the box stays until the user closes it. Only that program loads Qt:
// a conversion does not pay for loading it.
#pragma once

#include <string>

namespace dvr::converter {

// Set to a file name, boxes close themselves: each box, once it is on screen, appends its
// MessageLine to that file and closes. For tests and unattended runs, where nobody clicks OK; with
// it, boxes are shown on the offscreen platform too.
inline constexpr const char* kMessageBoxLogVariable = "DVR_MESSAGE_BOX_LOG";

// The program that shows one box: `remuxor-box CAPTION TEXT`, in Remuxor's folder.
inline constexpr const char* kMessageBoxProgram = "remuxor-box";

// A message as one line (without its end): the caption, when there is one, then the text.
std::string MessageLine(const std::string& caption, const std::string& text);

// What decides whether a box can be shown: the environment's Qt platform and displays.
struct BoxEnvironment {
  std::string platform;         // QT_QPA_PLATFORM
  std::string display;          // DISPLAY
  std::string wayland_display;  // WAYLAND_DISPLAY
  std::string box_log;          // kMessageBoxLogVariable
  static BoxEnvironment OfProcess();
};

// True when a box can be seen and closed: an X or Wayland display for the platform Qt would take
// (another platform named explicitly is taken at its word), or boxes that close themselves. A
// platform nobody sees (offscreen, minimal) shows a box only when it closes itself.
bool MessageBoxesCanShow(const BoxEnvironment& environment);

// Starts the box program beside the running program for this message and returns at once. A box
// that cannot be started is not reported: the message has been printed.
void ShowMessageBox(const std::string& caption, const std::string& text);

}  // namespace dvr::converter
