/*
 * Keeps one TCP control connection to a recorder. Requests go out through the locked Send from any
 * caller thread, while a receive thread owned by the object reads each reply, frames it by its
 * header length and dispatches it to ControlEvents. Replies to logins, day masks and device
 * information must match an earlier request of their kind, counted in outstanding_; unmatched ones
 * are counted as strays. Connect or Adopt starts a connection and first closes any previous one.
 * Cut only wakes the thread, and Close or the destructor must still join it.
 */
#include "viewer/protocol/control_connection.h"

#include <vector>

#include "viewer/protocol/control_header.h"
#include "viewer/protocol/replies.h"

namespace dvr {

namespace {
// fetch_add returns the previous value, so the +1 at each use makes numbering start at 1 and
// leaves 0 as a default key's number.
std::atomic<uint64_t> lastConnectionNumber{0};
}  // namespace

ControlConnection::ControlConnection(ControlEvents& events, ControlOptions options)
    : events_(events), options_(options) {}

ControlConnection::~ControlConnection() { Close(); }

SocketStatus ControlConnection::Connect(const std::string& host, uint16_t port) {
  SocketStatus status = SocketStatus::Ok;
  auto sock = TcpSocket::Connect(host, port, options_.connectTimeout, &status);
  if (!sock) {
    Close();
    // Even a failed connect takes a new number, so its key differs from the key of any earlier
    // connection; address stays 0 because no peer was reached.
    key_ = ConnectionKey{host, port, 0, lastConnectionNumber.fetch_add(1) + 1};
    return status;
  }
  Adopt(host, port, std::move(*sock));
  return SocketStatus::Ok;
}

void ControlConnection::Adopt(const std::string& host, uint16_t port, TcpSocket socket) {
  // Close joins any earlier receive thread before thread_ is assigned again; assigning to a
  // joinable std::thread calls std::terminate.
  Close();
  // Close passes through Cut, which leaves closing_ true; without this reset the new loop would
  // drop every reply.
  closing_ = false;
  key_ = ConnectionKey{host, port, 0, lastConnectionNumber.fetch_add(1) + 1};
  socket.SetNoDelay(true);
  socket_ = std::move(socket);
  key_.address = socket_.PeerAddress();
  // Requests counted on the old socket cannot be answered on this one, so their counts start again
  // from zero.
  for (auto& n : outstanding_) n = 0;
  // Set before the thread starts, because the loop may fail at once and clear it; setting it
  // afterwards would hide that.
  alive_ = true;
  thread_ = std::thread([this] { ReceiveLoop(); });
}

void ControlConnection::Cut() {
  // Set before the shutdown so that the woken receive thread sees it and neither dispatches nor
  // reports a loss.
  closing_ = true;
  alive_ = false;
  socket_.Shutdown();
}

void ControlConnection::Close() {
  Cut();
  // The join comes before the close so that the receive thread never reads from a descriptor that
  // has been closed.
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(sendLock_);  // a sender on another thread may still hold the descriptor
  socket_.Close();
}

LoginContext ControlConnection::LastLogin() const {
  std::lock_guard lock(loginLock_);
  return login_;
}

bool ControlConnection::Send(std::span<const uint8_t> message) {
  std::lock_guard lock(sendLock_);
  // The check runs under the same lock Close takes, so the socket cannot be closed while SendAll
  // is writing.
  if (!alive_ || !socket_.IsOpen()) return false;
  if (socket_.SendAll(message) != SocketStatus::Ok) {
    alive_ = false;
    socket_.Shutdown();  // the receive thread ends too
    return false;
  }
  return true;
}

bool ControlConnection::SendLogin(const LoginContext& login) {
  {
    std::lock_guard lock(loginLock_);
    login_ = login;
  }
  return SendExpecting(kLoginAnswer, LoginRequest{login.site.user, login.site.password, options_.clientId}.Encode());
}

bool ControlConnection::SendExpecting(Answer kind, std::span<const uint8_t> message) {
  // Counted before it goes out: the answer may come before Send returns.
  outstanding_[kind].fetch_add(1);
  if (Send(message)) return true;
  // The count is undone, or a later unrelated reply of this kind would be taken as the answer.
  outstanding_[kind].fetch_sub(1);
  return false;
}

// Consumes one outstanding request and never goes below zero. The compare-exchange reloads n and
// retries when another change intervenes. With two logins sent, the first two login replies answer
// them and a third is a stray.
bool ControlConnection::Answers(Answer kind) {
  int n = outstanding_[kind].load();
  while (n > 0)
    if (outstanding_[kind].compare_exchange_weak(n, n - 1)) return true;
  return false;
}

void ControlConnection::Stray() {
  // Add is true only when the reader has taken the last report, so a flood yields one callback
  // until Take is called.
  if (strays_->Add()) events_.OnStrayReplies(key_, strays_);
}

bool ControlConnection::RequestDeviceInfo() { return SendExpecting(kDeviceInfoAnswer, DeviceInfoRequest{}.Encode()); }

bool ControlConnection::SendProbe() { return Send(ConnectionProbe{}.Encode()); }

bool ControlConnection::SendPtzCommand(uint8_t code, uint16_t channel, uint16_t speed) {
  return Send(PtzCommand{code, channel, speed}.Encode());
}

bool ControlConnection::RequestDayMasks(const CalendarDate& today) {
  return SendExpecting(kDayMaskAnswer, DayMaskRequest{DayText(today)}.Encode());
}

bool ControlConnection::RequestRecordingIndex(const std::string& dayText, uint16_t camera) {
  return Send(RecordingIndexRequest{camera, dayText}.Encode());
}

bool ControlConnection::SendStreamSwitch(uint32_t streamId, bool toMain) {
  return Send(StreamSwitchRequest{streamId, toMain}.Encode());
}

bool ControlConnection::SendOutputToggle(uint16_t param, uint8_t output) {
  return Send(OutputToggleRequest{param, output}.Encode());
}

void ControlConnection::ReceiveLoop() {
  // The buffer holds the largest message HasSaneLength lets through, so the body read below stays
  // inside it.
  std::vector<uint8_t> buffer(kMaxControlMessage);
  std::string why;
  for (;;) {
    SocketStatus status = socket_.ReceiveExact(std::span(buffer.data(), kControlHeaderSize));
    if (status != SocketStatus::Ok) {
      why = SocketStatusText(status);
      break;
    }
    // Load cannot be empty here because the buffer is far larger than 8 bytes.
    auto header = ControlMessageHeader::Load(buffer);
    if (!header->HasSaneLength()) {
      why = "reply length " + std::to_string(header->length) + " cannot be framed";
      break;
    }
    // For example, a length of 20 reads the 12 body bytes after the header.
    status = socket_.ReceiveExact(std::span(buffer.data() + kControlHeaderSize, header->length - kControlHeaderSize));
    if (status != SocketStatus::Ok) {
      why = SocketStatusText(status);
      break;
    }
    // The check comes after the whole message is read, so the stream stays framed up to the point
    // where the loop stops.
    if (closing_) break;  // cut off: its owner may have a new connection to this recorder by now
    Dispatch(std::span<const uint8_t>(buffer.data(), header->length));
  }
  alive_ = false;
  socket_.Shutdown();
  if (!closing_) events_.OnConnectionLost(key_, why);
}

void ControlConnection::Dispatch(std::span<const uint8_t> message) {
  // Byte 0 exists because a sane length is at least the 8-byte header.
  const uint8_t type = message[0];
  auto malformed = [&](const char* what) { events_.OnMalformedReply(key_, type, what); };
  switch (type) {
    case MSG_LOGIN: {
      auto reply = LoginReply::Parse(message);
      // Parsing comes before Answers, so a malformed login reply does not use up an outstanding
      // request.
      if (!reply) return malformed("login reply too short for its cameras");
      if (!Answers(kLoginAnswer)) return Stray();
      if (reply->Accepted())
        events_.OnLoginAccepted(key_, LastLogin(), *reply);
      else
        events_.OnLoginRefused(key_, LastLogin(), *reply);
      return;
    }
    case MSG_PRESET_NAMES: {
      auto header = ControlMessageHeader::Load(message);
      // Such replies are dropped here without a report, because Parse would reject them and they
      // would be reported as malformed.
      if (header->param >= kMaxCameras) return;  // no such channel: ignored
      auto reply = PresetNamesReply::Parse(message);
      if (!reply) return malformed("preset names cut short");
      events_.OnPresetNames(key_, *reply);
      return;
    }
    // Recording indexes and preset names are not matched against requests, so they are never
    // counted as strays.
    case MSG_RECORDING_INDEX: {
      auto reply = RecordingIndexReply::Parse(message);
      if (!reply) return malformed("recording index cannot be read");
      events_.OnRecordingIndex(key_, *reply);
      return;
    }
    case MSG_DAY_MASK: {
      auto reply = DayMaskReply::Parse(message);
      if (!reply) return malformed("day masks cut short");
      if (!Answers(kDayMaskAnswer)) return Stray();
      events_.OnDayMasks(key_, *reply);
      return;
    }
    case MSG_DEVICE_INFO: {
      auto reply = DeviceInfoReply::Parse(message);
      if (!reply) return malformed("device information cut short");
      if (!Answers(kDeviceInfoAnswer)) return Stray();
      events_.OnDeviceInfo(key_, *reply);
      return;
    }
    default:
      return;  // types the viewer does not handle are ignored
  }
}

}  // namespace dvr
