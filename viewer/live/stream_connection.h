// The live channel's view of its connection to the recorder's stream port: send the request,
// read the head whole, receive what comes, and be woken from another thread. The TCP socket
// does this for real; tests can put their own in its place.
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
  // Exactly bytes.size() bytes, looping on short reads; false on close, error or timeout.
  virtual bool ReceiveExact(std::span<uint8_t> bytes, int timeout_ms) = 0;
  // One receive: the count, 0 when the peer closed, below 0 on an error.
  virtual long ReceiveSome(std::span<uint8_t> bytes) = 0;
  // Wakes a receive blocked on another thread; later receives fail.
  virtual void Shutdown() = 0;
};

// Opens a connection to host:port, or nothing.
using StreamConnector = std::function<std::unique_ptr<StreamConnection>(const std::string& host, uint16_t port)>;

// The real one: TCP with a connect timeout.
StreamConnector TcpStreamConnector(int connect_timeout_ms = 3000);

}  // namespace dvr
