// One control connection to one recorder (address and control port): the socket, the receive
// thread that frames and dispatches the recorder's replies, and the senders of every request.
//
// Threads: sends come from the user-interface thread (a lock keeps concurrent senders from
// interleaving bytes); replies are read by the connection's own receive thread, which frames
// each message by the length in its header and hands the parsed reply to ControlEvents.
// Teardown wakes the receive thread (socket shutdown), joins it, then closes the socket once.
// Cut is the part of it that does not wait, for a window: the join is left to whoever destroys
// the connection (ConnectionTable hands it to a retirer).
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>

#include "platform/socket.h"
#include "viewer/protocol/control_events.h"
#include "viewer/protocol/requests.h"

namespace dvr {

struct ControlOptions {
  uint16_t clientId = kDefaultClientId;  // the client identification setting
  std::chrono::milliseconds connectTimeout{5000};
};

class ControlConnection {
 public:
  explicit ControlConnection(ControlEvents& events, ControlOptions options = {});
  virtual ~ControlConnection();
  ControlConnection(const ControlConnection&) = delete;
  ControlConnection& operator=(const ControlConnection&) = delete;

  // Resolves and connects, then starts the receive thread. Ok, or why it failed.
  SocketStatus Connect(const std::string& host, uint16_t port);
  // Takes a socket already connected to host:port (connected off the caller's thread) and starts
  // the receive thread.
  void Adopt(const std::string& host, uint16_t port, TcpSocket socket);

  // Keeps the login's context (handed back with the LoginReply) and sends LoginRequest with the
  // site's user name and password. False when the send failed ("connect failed" for the user).
  bool SendLogin(const LoginContext& login);
  bool RequestDeviceInfo();
  // False when the connection is known dead or the probe could not be sent.
  bool SendProbe();
  bool SendPtzCommand(uint8_t code, uint16_t channel, uint16_t speed);
  bool RequestDayMasks(const CalendarDate& today = LocalDateToday());
  bool RequestRecordingIndex(const std::string& dayText, uint16_t camera);
  bool SendStreamSwitch(uint32_t streamId, bool toMain);
  bool SendOutputToggle(uint16_t param, uint8_t output);
  // Sends one whole message; a failed send marks the connection dead.
  bool Send(std::span<const uint8_t> message);

  // False once a send failed or the receive thread ended.
  bool IsAlive() const { return alive_.load(); }
  const std::string& Host() const { return key_.host; }
  uint16_t Port() const { return key_.port; }
  const ConnectionKey& Key() const { return key_; }
  LoginContext LastLogin() const;
  // Replies dropped because they answered no request.
  uint64_t StrayReplies() const { return strays_->count.load(); }

  // Wakes and joins the receive thread and closes the socket; later sends fail. Idempotent.
  void Close();
  // Closes without waiting: later sends fail, the receive thread is woken and ends, nothing it
  // still receives is passed on and its end is not reported. Close or the destructor joins it.
  void Cut();

 private:
  void ReceiveLoop();
  void Dispatch(std::span<const uint8_t> message);
  // Replies that answer one request each: a login, the day masks, the device information. A
  // reply of these kinds with no request of its kind outstanding is dropped: a recorder that
  // floods them (a login refused 200 times a second) must not reach the user each time.
  enum Answer { kLoginAnswer, kDayMaskAnswer, kDeviceInfoAnswer, kAnswerKinds };
  bool SendExpecting(Answer kind, std::span<const uint8_t> message);
  bool Answers(Answer kind);
  void Stray();

  ControlEvents& events_;
  ControlOptions options_;
  ConnectionKey key_;
  TcpSocket socket_;
  std::thread thread_;
  std::atomic<bool> alive_{false};
  std::atomic<bool> closing_{false};
  std::mutex sendLock_;
  mutable std::mutex loginLock_;
  LoginContext login_;
  std::array<std::atomic<int>, kAnswerKinds> outstanding_{};
  std::shared_ptr<StrayReplyCount> strays_ = std::make_shared<StrayReplyCount>();
};

}  // namespace dvr
