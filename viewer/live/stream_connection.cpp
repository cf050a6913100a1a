/*
 * Adapts a TCP socket to the live channel's StreamConnection interface, and supplies a connector
 * that opens one with a connect timeout. Socket statuses become the interface's booleans or its
 * sentinel counts (-1, kTimedOut, kNothingWaiting).
 */
#include "viewer/live/stream_connection.h"

#include <chrono>

#include "platform/socket.h"

namespace dvr {
namespace {

class TcpStreamConnection final : public StreamConnection {
 public:
  explicit TcpStreamConnection(TcpSocket socket) : socket_(std::move(socket)) {}

  bool SendAll(std::span<const uint8_t> bytes) override { return socket_.SendAll(bytes) == SocketStatus::Ok; }

  bool ReceiveExact(std::span<uint8_t> bytes, int timeout_ms) override {
    return socket_.ReceiveExactWithin(bytes, std::chrono::milliseconds(timeout_ms)) == SocketStatus::Ok;
  }

  long ReceiveSome(std::span<uint8_t> bytes, int timeout_ms) override {
    // A timeout of 0 skips the readiness wait, so the receive blocks until bytes arrive, the peer
    // closes or the socket fails.
    if (timeout_ms > 0) {
      const SocketStatus ready = socket_.WaitReadable(std::chrono::milliseconds(timeout_ms));
      if (ready == SocketStatus::TimedOut) return kTimedOut;
      // Any wait status other than Ok or TimedOut becomes -1.
      if (ready != SocketStatus::Ok) return -1;
    }
    return socket_.ReceiveSome(bytes);
  }

  long ReceiveReady(std::span<uint8_t> bytes) override {
    const long n = socket_.ReceiveReady(bytes);
    // The socket's own nothing-waiting value becomes the interface's kNothingWaiting (-3); every
    // other count passes through unchanged.
    return n == TcpSocket::kNothingWaiting ? kNothingWaiting : n;
  }

  bool ShortReceiveTakesAll() const override { return true; }

  void Shutdown() override { socket_.Shutdown(); }

 private:
  TcpSocket socket_;
};

}  // namespace

StreamConnector TcpStreamConnector(int connect_timeout_ms) {
  return [connect_timeout_ms](const std::string& host, uint16_t port) -> std::unique_ptr<StreamConnection> {
    auto socket = TcpSocket::Connect(host, port, std::chrono::milliseconds(connect_timeout_ms));
    // A failed or timed-out connect yields nullptr.
    if (!socket) return nullptr;
    return std::make_unique<TcpStreamConnection>(std::move(*socket));
  };
}

}  // namespace dvr
