// The signals that ask a window program to end (SIGTERM at logout, shutdown or `systemctl stop`,
// SIGINT, SIGHUP), turned into bytes on a pipe that the program's event loop watches: the loop
// then runs the program's own orderly exit (recordings closed and finalised) instead of the
// default action, which ends the process on the spot. The handler only writes the signal's
// number to the pipe, which is all a signal handler may safely do.
#pragma once

namespace dvr::platform {

// Installs the handler for SIGTERM, SIGINT and SIGHUP (once per process; later calls return the
// same descriptor) and returns the pipe's read end, non-blocking, or -1 when it cannot be made.
int InstallExitSignalPipe();

// Reads what the pipe holds: the last signal number written, 0 when none.
int TakeExitSignal(int readFd);

}  // namespace dvr::platform
