// SIGTERM (logout, shutdown, kill), SIGINT and SIGHUP end the program the way its Exit does, so a
// clip in progress is finalised rather than cut off. The handler only writes the signal's number
// into a pipe; the window's thread reads it (a socket notifier) and runs `quit` there.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <memory>

namespace dvr::player {

class QuitSignals final : public QObject {
 public:
  // One at a time per process. `quit` gets the signal's number.
  explicit QuitSignals(std::function<void(int signal)> quit, QObject* parent = nullptr);
  // Puts back the handlers there were.
  ~QuitSignals() override;
  bool Installed() const { return notifier_ != nullptr; }

 private:
  void OnReadable();

  std::function<void(int)> quit_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace dvr::player
