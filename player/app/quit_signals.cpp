/*
 * Turns SIGTERM, SIGINT and SIGHUP into a call to `quit` on the Qt thread. The handler writes the
 * signal's number as one byte into a process-wide non-blocking pipe. A socket notifier on the read
 * end calls OnReadable, which drains the pipe and passes on the last number. The constructor
 * installs the handlers and saves the previous ones, and the destructor puts them back and closes
 * the pipe. While one instance holds the pipe, another one installs nothing.
 */
#include "player/app/quit_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>

namespace dvr::player {
namespace {

constexpr std::array<int, 3> kQuitSignals = {SIGTERM, SIGINT, SIGHUP};

int g_pipe[2] = {-1, -1};
struct sigaction g_previous[kQuitSignals.size()];

void OnQuitSignal(int signal) {
  const int saved = errno;
  const unsigned char number = static_cast<unsigned char>(signal);
  // Nothing else is safe here; a full pipe already holds a request to quit.
  [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &number, 1);
  errno = saved;
}

}  // namespace

QuitSignals::QuitSignals(std::function<void(int)> quit, QObject* parent) : QObject(parent), quit_(std::move(quit)) {
  // The pipe is non-blocking, so neither the handler's write nor the drain loop can block.
  if (g_pipe[0] >= 0 || ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::fputs("Rewindor: signals cannot end the program in order (no pipe)\n", stderr);
    return;
  }
  notifier_ = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, &QuitSignals::OnReadable);
  struct sigaction action {};
  action.sa_handler = OnQuitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < kQuitSignals.size(); ++i) ::sigaction(kQuitSignals[i], &action, &g_previous[i]);
}

QuitSignals::~QuitSignals() {
  if (!notifier_) return;
  for (std::size_t i = 0; i < kQuitSignals.size(); ++i) ::sigaction(kQuitSignals[i], &g_previous[i], nullptr);
  notifier_.reset();
  ::close(g_pipe[0]);
  ::close(g_pipe[1]);
  g_pipe[0] = g_pipe[1] = -1;
}

void QuitSignals::OnReadable() {
  unsigned char number = 0;
  bool got = false;
  while (::read(g_pipe[0], &number, 1) == 1) got = true;
  if (got && quit_) quit_(number);
}

}  // namespace dvr::player
