// TCP sockets for every connection of the system: the viewer's control, stream and file
// connections to a recorder, and the recorder simulator's listening ports.
//
// One owner closes the descriptor exactly once. A thread blocked in a receive is woken from
// another thread by Shutdown(), which leaves the descriptor open until the owner is done with
// it, so a receive thread can be joined before the socket goes away. Sends never raise
// SIGPIPE: a peer that went away is a failed send, not a dead process.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace dvr {

enum class SocketStatus {
  Ok,
  ResolveFailed,  // the host is neither a dotted address nor a name that resolves
  ConnectFailed,  // refused, unreachable or reset
  TimedOut,
  Closed,         // the peer closed the connection in an orderly way
  Error,          // any other failure of the system call
};

const char* SocketStatusText(SocketStatus status);

// For tests: runs at the start of every TcpSocket::Connect, on the connecting thread, before the
// name lookup (a test holds a connect there, as an unreachable recorder or a slow name server
// would). Empty: none.
using ConnectHook = std::function<void(const std::string& host, uint16_t port)>;
void SetConnectHook(ConnectHook hook);

class TcpSocket {
 public:
  TcpSocket() = default;
  explicit TcpSocket(int fd) : fd_(fd) {}
  ~TcpSocket();
  TcpSocket(TcpSocket&& other) noexcept;
  TcpSocket& operator=(TcpSocket&& other) noexcept;
  TcpSocket(const TcpSocket&) = delete;
  TcpSocket& operator=(const TcpSocket&) = delete;

  // Resolves the host (a dotted address directly, else by name, IPv4) and connects within the
  // timeout. On failure the result is empty and *status (when given) says why.
  static std::optional<TcpSocket> Connect(const std::string& host, uint16_t port,
                                          std::chrono::milliseconds timeout,
                                          SocketStatus* status = nullptr);

  bool IsOpen() const { return fd_ >= 0; }
  int Descriptor() const { return fd_; }

  // Sends every byte or fails; a broken connection gives a status, never a signal.
  SocketStatus SendAll(std::span<const uint8_t> bytes);
  SocketStatus SendAll(const void* data, size_t size) {
    return SendAll(std::span<const uint8_t>(static_cast<const uint8_t*>(data), size));
  }

  // Receives exactly bytes.size() bytes; Closed when the peer closes before they all arrived.
  SocketStatus ReceiveExact(std::span<uint8_t> bytes);
  // The same within one deadline for all of them: a peer that sends a byte at a time cannot
  // stretch the wait past `timeout` (TimedOut).
  SocketStatus ReceiveExactWithin(std::span<uint8_t> bytes, std::chrono::milliseconds timeout);
  // Waits until a receive would not block (bytes, the peer's close, a Shutdown): Ok, or TimedOut
  // when nothing came within the timeout.
  SocketStatus WaitReadable(std::chrono::milliseconds timeout);

  // One receive of at most bytes.size() bytes: the count received, 0 when the peer closed,
  // or -1 on an error (including a receive timeout).
  long ReceiveSome(std::span<uint8_t> bytes);
  // The same without waiting: kNothingWaiting when no byte is there.
  static constexpr long kNothingWaiting = -2;
  long ReceiveReady(std::span<uint8_t> bytes);

  // A receive that blocks longer than this fails with TimedOut; zero means wait for ever.
  bool SetReceiveTimeout(std::chrono::milliseconds timeout);
  bool SetNoDelay(bool on);

  // Wakes any thread blocked on this socket and makes later sends and receives fail.
  // Safe to call from another thread while a receive runs; the descriptor stays open.
  void Shutdown();

  // Closes with a reset instead of an orderly close (simulates a recorder refusing a peer).
  void Reset();

  void Close();

  // The peer's IPv4 address in host byte order, 0 when unknown.
  uint32_t PeerAddress() const;

 private:
  int fd_ = -1;
};

// A listening TCP socket, for the recorder simulator and for tests that play a recorder.
class TcpListener {
 public:
  TcpListener() = default;
  ~TcpListener();
  TcpListener(TcpListener&& other) noexcept;
  TcpListener& operator=(TcpListener&& other) noexcept;
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  // Binds and listens; port 0 lets the system choose (read it back with Port()).
  static std::optional<TcpListener> Listen(const std::string& address, uint16_t port,
                                           SocketStatus* status = nullptr);

  bool IsOpen() const { return fd_ >= 0; }
  uint16_t Port() const;

  // Waits up to the timeout for a peer; empty on timeout, on error or after Shutdown().
  std::optional<TcpSocket> Accept(std::chrono::milliseconds timeout, SocketStatus* status = nullptr);

  // Wakes a thread blocked in Accept() and makes every later Accept() fail at once.
  void Shutdown();
  void Close();

 private:
  int fd_ = -1;
  int wakePipe_[2] = {-1, -1};
};

}  // namespace dvr
