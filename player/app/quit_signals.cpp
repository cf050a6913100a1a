#include "player/app/quit_signals.h"

#include <cstdio>

#include "platform/exit_signals.h"

namespace dvr::player {

QuitSignals::QuitSignals(std::function<void(int)> quit, QObject* parent) : QObject(parent), quit_(std::move(quit)) {
  fd_ = platform::InstallExitSignalPipe();
  if (fd_ < 0) {
    std::fputs("Rewindor: signals cannot end the program in order (no pipe)\n", stderr);
    return;
  }
  notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, &QuitSignals::OnReadable);
}

// The handlers stay for the process: a signal after this only waits in the pipe.
QuitSignals::~QuitSignals() = default;

void QuitSignals::OnReadable() {
  const int number = platform::TakeExitSignal(fd_);
  if (number != 0 && quit_) quit_(number);
}

}  // namespace dvr::player
