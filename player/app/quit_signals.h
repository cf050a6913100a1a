// SIGTERM (logout, shutdown, kill), SIGINT and SIGHUP end the program the way its Exit does, so a
// clip in progress is finalised rather than cut off. The process's exit-signal pipe
// (platform/exit_signals.h) is watched from the window's thread, which runs `quit` there.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <memory>

namespace dvr::player {

class QuitSignals final : public QObject {
 public:
  // `quit` gets the signal's number.
  explicit QuitSignals(std::function<void(int signal)> quit, QObject* parent = nullptr);
  ~QuitSignals() override;
  bool Installed() const { return notifier_ != nullptr; }

 private:
  void OnReadable();

  std::function<void(int)> quit_;
  int fd_ = -1;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace dvr::player
