/*
 * Holds the first connect to one port inside the socket layer's connect hook until Release. It
 * uses mutex-guarded flags that the hook shares through a shared_ptr. The hook disarms itself on
 * its first match, so every later connect passes at once.
 */
#include "viewer/app/tests/held_connect.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/socket.h"
#include "viewer/app/tests/viewer_test_support.h"

namespace dvr::viewer::test {

struct HeldConnect::State {
  std::mutex mutex;
  std::condition_variable changed;
  uint16_t port = 0;
  bool armed = true;
  bool entered = false;
  bool released = false;
  bool returned = false;

  bool Is(bool State::*flag) {
    std::lock_guard lock(mutex);
    return this->*flag;
  }
};

HeldConnect::HeldConnect(uint16_t port) : state_(std::make_shared<State>()) {
  state_->port = port;
  SetConnectHook([state = state_](const std::string&, uint16_t to) {
    std::unique_lock lock(state->mutex);
    if (!state->armed || to != state->port) return;
    state->armed = false;
    state->entered = true;
    // The wait ends when released is set or after 10 s, and returned is set in both cases.
    state->changed.wait_for(lock, std::chrono::seconds(10), [&] { return state->released; });
    state->returned = true;
  });
}

HeldConnect::~HeldConnect() {
  // The hook is removed before releasing, so no new connect can be caught once the held one is let
  // go.
  SetConnectHook({});
  Release();
}

bool HeldConnect::WaitEntered(int ms) const {
  return WaitUntil([this] { return state_->Is(&State::entered); }, ms);
}

bool HeldConnect::Returned() const { return state_->Is(&State::returned); }

void HeldConnect::Release() {
  {
    std::lock_guard lock(state_->mutex);
    state_->released = true;
  }
  state_->changed.notify_all();
}

}  // namespace dvr::viewer::test
