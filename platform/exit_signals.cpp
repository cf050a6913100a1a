/*
 * Turns SIGTERM, SIGINT and SIGHUP into one byte each on a non-blocking pipe.
 * InstallExitSignalPipe makes the pipe and installs the handlers once. OnExitSignal writes the
 * signal number to the write end, and TakeExitSignal drains the read end and keeps the last number
 * it read.
 */
#include "platform/exit_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>

namespace dvr::platform {
namespace {

// Stays -1 until the pipe exists, so a signal that arrives earlier writes nothing.
std::atomic<int> writeEnd{-1};

void OnExitSignal(int signo) {
  // errno is saved and restored so the interrupted code never sees an error left by the handler's
  // write.
  const int saved = errno;
  const int fd = writeEnd.load(std::memory_order_relaxed);
  const uint8_t byte = static_cast<uint8_t>(signo);
  // A full pipe already holds a request to end: this one can be dropped.
  if (fd >= 0) {
    const ssize_t n = ::write(fd, &byte, 1);
    (void)n;
  }
  errno = saved;
}

}  // namespace

int InstallExitSignalPipe() {
  static std::once_flag once;
  static int readEnd = -1;
  std::call_once(once, [] {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    readEnd = fds[0];
    writeEnd = fds[1];
    struct sigaction action {};
    action.sa_handler = OnExitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signo : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signo, &action, nullptr);
  });
  return readEnd;
}

int TakeExitSignal(int readFd) {
  int last = 0;
  uint8_t bytes[16];
  for (;;) {
    const ssize_t n = ::read(readFd, bytes, sizeof bytes);
    if (n <= 0) break;
    last = bytes[n - 1];
  }
  return last;
}

}  // namespace dvr::platform
