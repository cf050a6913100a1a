// The live channel's view of its connection to the recorder's stream port: send the request,
// read the head whole within one deadline, receive what comes (waiting at most a given time, or
// only what is already there),
// and be woken from another thread. The TCP socket does this for real; tests can put their own
// in its place.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace dvr {

class StreamConnection {
 public:
  virtual ~StreamConnection() = default;
  virtual bool SendAll(std::span<const uint8_t> bytes) = 0;
  // Result of ReceiveSome when nothing came within its time.
  static constexpr long kTimedOut = -2;

  // Exactly bytes.size() bytes, looping on short reads, all within timeout_ms (one deadline for
  // the whole, however the bytes are spread); false on close, error or timeout.
  virtual bool ReceiveExact(std::span<uint8_t> bytes, int timeout_ms) = 0;
  // One receive: the count, 0 when the peer closed, kTimedOut when nothing came within
  // timeout_ms (0: wait for ever), -1 on an error.
  virtual long ReceiveSome(std::span<uint8_t> bytes, int timeout_ms) = 0;
  // Result of ReceiveReady when no byte is waiting.
  static constexpr long kNothingWaiting = -3;
  // One receive that never waits: the count, 0 when the peer closed, kNothingWaiting, or -1 on
  // an error.
  virtual long ReceiveReady(std::span<uint8_t> bytes) = 0;
  // True when a receive that returns fewer bytes than asked has taken every byte that was
  // waiting (a TCP socket), so that asking again at once would find nothing.
  virtual bool ShortReceiveTakesAll() const { return false; }
  // Wakes a receive blocked on another thread; later receives fail.
  virtual void Shutdown() = 0;
};

// Opens a connection to host:port, or nothing.
using StreamConnector = std::function<std::unique_ptr<StreamConnection>(const std::string& host, uint16_t port)>;

// The real one: TCP with a connect timeout.
StreamConnector TcpStreamConnector(int connect_timeout_ms = 3000);

}  // namespace dvr
