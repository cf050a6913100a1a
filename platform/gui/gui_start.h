// The start of a window program. `--help` (or -h) prints the usage and ends with 0 before any
// window system is asked for. A display that cannot be opened (no DISPLAY, an X server that is not
// there) ends the program with one line, "PROGRAM: cannot open the display: REASON", and
// kExitNoDisplay, where Qt would print its plugin messages and abort.
#pragma once

#include <QApplication>

#include <functional>

namespace dvr::platform {

inline constexpr int kExitNoDisplay = 1;

// Runs `run` with the program's QApplication, or ends as above.
int RunGuiProgram(int argc, char** argv, const char* program, const char* usage,
                  const std::function<int(QApplication&)>& run);

}  // namespace dvr::platform
