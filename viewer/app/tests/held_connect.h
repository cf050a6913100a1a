// A connect that does not come back until the test lets it go, as one to an unreachable recorder
// or through a slow name server: the first connect to the given port waits in the socket layer,
// on whatever thread makes it, before its name lookup. The wait ends on Release, or after 10 s (a
// window thread that waits for it then fails its test instead of hanging). Every other connect
// goes through at once. One at a time: it installs the socket layer's connect hook and removes it
// when it goes (releasing a connect still held).
#pragma once

#include <cstdint>
#include <memory>

namespace dvr::viewer::test {

class HeldConnect {
 public:
  explicit HeldConnect(uint16_t port);
  ~HeldConnect();
  HeldConnect(const HeldConnect&) = delete;
  HeldConnect& operator=(const HeldConnect&) = delete;

  // Pumps events until the held connect has begun (false after `ms`).
  bool WaitEntered(int ms) const;
  // The held connect has gone on (released, or given up after 10 s).
  bool Returned() const;
  void Release();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace dvr::viewer::test
