// How replies of a recorder reach the viewer. The window code implements this interface (the
// camera tree, message boxes and the time bar live there); tests implement it to watch the
// protocol. Every callback runs on the connection's receive thread, so an implementation that
// touches widgets posts the values on (a queued Qt signal); all arguments are plain values that
// can be copied across threads. A callback must not destroy the connection that called it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "viewer/protocol/replies.h"

namespace dvr {

// Which control connection a reply came from.
struct ConnectionKey {
  std::string host;      // the recorder host text as given to Connect (numeric address or name)
  uint16_t port = 0;     // control port
  uint32_t address = 0;  // IPv4 address in host byte order
  // Which connection object, numbered once per connect in the process: a connection made again
  // to the same recorder has a new number, so a reply of the old one can be told apart.
  uint64_t connection = 0;
  bool operator==(const ConnectionKey&) const = default;
};

// Who asked for a login: 0 Connect dialog, 1 camera tree, 2 recording search.
enum class LoginMode : int { ConnectDialog = 0, Tree = 1, RecordingSearch = 2 };

// A saved recorder of the site book, as a login carries it.
struct SiteRecord {
  std::string name;
  std::string ip;
  std::string user;
  std::string password;
  int port1 = 9000;  // control port P
  int port2 = 9001;  // stream port, P + 1
  int port3 = 9002;  // file port, P + 2
};

// What the last login of a connection was sent for; handed back with its reply.
struct LoginContext {
  SiteRecord site;
  bool saveSite = false;
  uintptr_t treeItem = 0;  // site item of the camera tree, 0 when none
  LoginMode mode = LoginMode::ConnectDialog;
};

// Replies of a connection that answered no request the viewer sent. A flood of them makes one
// report at a time: the receive thread reports only when the last report has been taken, and
// the reader's Take() takes it and gives the count so far.
struct StrayReplyCount {
  // Counts one more; true when it is to be reported.
  bool Add() {
    count.fetch_add(1);
    return !reported.exchange(true);
  }
  uint64_t Take() {
    reported.store(false);
    return count.load();
  }
  std::atomic<uint64_t> count{0};
  std::atomic<bool> reported{false};
};

class ControlEvents {
 public:
  virtual ~ControlEvents() = default;
  virtual void OnLoginAccepted(const ConnectionKey&, const LoginContext&, const LoginReply&) {}
  // The viewer shows "用户名或密码不正确" and stores nothing.
  virtual void OnLoginRefused(const ConnectionKey&, const LoginContext&, const LoginReply&) {}
  virtual void OnPresetNames(const ConnectionKey&, const PresetNamesReply&) {}
  virtual void OnRecordingIndex(const ConnectionKey&, const RecordingIndexReply&) {}
  virtual void OnDayMasks(const ConnectionKey&, const DayMaskReply&) {}
  virtual void OnDeviceInfo(const ConnectionKey&, const DeviceInfoReply&) {}
  // A framed reply of a known type that is too short or inconsistent; it was ignored.
  virtual void OnMalformedReply(const ConnectionKey&, uint8_t /*type*/, const std::string& /*why*/) {}
  // A reply that answered no request (a login reply with no login sent, say) was dropped.
  virtual void OnStrayReplies(const ConnectionKey&, std::shared_ptr<StrayReplyCount> /*count*/) {}
  // The receive thread ended: the recorder closed, the network failed, or a reply could not be
  // framed. Not called when the viewer itself closes the connection.
  virtual void OnConnectionLost(const ConnectionKey&, const std::string& /*why*/) {}
};

}  // namespace dvr
