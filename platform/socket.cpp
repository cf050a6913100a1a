/*
 * Wraps POSIX TCP calls in owning objects whose descriptors are set to -1 once closed, so Close
 * and the destructor can both run. Connect connects without blocking so the timeout applies, then
 * hands back a blocking socket; the send and receive calls loop, retry after signals and turn
 * errno into a SocketStatus. Shutdown wakes a blocked receive, and a byte in the listener's pipe
 * wakes a blocked Accept.
 */
#include "platform/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace dvr {

namespace {

// Guards connectHook; Connect copies the hook under this lock and calls the copy without it, so a
// hook that blocks never holds up SetConnectHook.
std::mutex connectHookLock;
ConnectHook connectHook;

int ClampTimeout(std::chrono::milliseconds timeout) {
  // Negative means no limit: poll takes -1 as wait for ever. Longer waits are capped at one day,
  // 86,400,000 ms, which still fits in an int.
  if (timeout.count() < 0) return -1;
  if (timeout.count() > 24 * 3600 * 1000) return 24 * 3600 * 1000;
  return static_cast<int>(timeout.count());
}

bool ResolveIpv4(const std::string& host, uint16_t port, sockaddr_in& out) {
  std::memset(&out, 0, sizeof out);
  out.sin_family = AF_INET;
  out.sin_port = htons(port);
  if (inet_pton(AF_INET, host.c_str(), &out.sin_addr) == 1) return true;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return false;
  out.sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
  freeaddrinfo(found);
  return true;
}

bool SetBlocking(int fd, bool blocking) {
  int flags = fcntl(fd, F_GETFL, 0);
  if (flags < 0) return false;
  flags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
  return fcntl(fd, F_SETFL, flags) == 0;
}

void CloseFd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    // Setting -1 makes a second close a no-op, so Close, Reset and the destructor may all run on
    // one socket.
    fd = -1;
  }
}

}  // namespace

const char* SocketStatusText(SocketStatus status) {
  switch (status) {
    case SocketStatus::Ok: return "ok";
    case SocketStatus::ResolveFailed: return "host not found";
    case SocketStatus::ConnectFailed: return "connection failed";
    case SocketStatus::TimedOut: return "timed out";
    case SocketStatus::Closed: return "connection closed by the peer";
    case SocketStatus::Error: return "socket error";
  }
  return "socket error";
}

TcpSocket::~TcpSocket() { Close(); }

TcpSocket::TcpSocket(TcpSocket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

TcpSocket& TcpSocket::operator=(TcpSocket&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

void SetConnectHook(ConnectHook hook) {
  std::lock_guard lock(connectHookLock);
  connectHook = std::move(hook);
}

std::optional<TcpSocket> TcpSocket::Connect(const std::string& host, uint16_t port,
                                            std::chrono::milliseconds timeout,
                                            SocketStatus* status) {
  ConnectHook hook;
  {
    std::lock_guard lock(connectHookLock);
    hook = connectHook;
  }
  // The hook runs before any check of the host, so it sees even an empty host.
  if (hook) hook(host, port);
  auto fail = [&](SocketStatus why) -> std::optional<TcpSocket> {
    if (status) *status = why;
    return std::nullopt;
  };
  sockaddr_in address;
  if (host.empty() || !ResolveIpv4(host, port, address)) return fail(SocketStatus::ResolveFailed);
  // From here every failure return destroys sock, which closes the descriptor.
  TcpSocket sock(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!sock.IsOpen()) return fail(SocketStatus::Error);
  // Non-blocking so connect returns at once with EINPROGRESS and poll can bound the wait by the
  // timeout.
  if (!SetBlocking(sock.fd_, false)) return fail(SocketStatus::Error);
  int rc = ::connect(sock.fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  if (rc != 0) {
    if (errno != EINPROGRESS) return fail(SocketStatus::ConnectFailed);
    pollfd p{sock.fd_, POLLOUT, 0};
    int ready;
    do {
      ready = ::poll(&p, 1, ClampTimeout(timeout));
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) return fail(SocketStatus::TimedOut);
    if (ready < 0) return fail(SocketStatus::Error);
    int error = 0;
    socklen_t length = sizeof error;
    // Writability only says the attempt ended; SO_ERROR holds its outcome, nonzero for a refused
    // or unreachable peer.
    if (getsockopt(sock.fd_, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
      return fail(SocketStatus::ConnectFailed);
  }
  // Back to blocking, so SendAll and ReceiveExact wait for their bytes unless a receive timeout is
  // set.
  if (!SetBlocking(sock.fd_, true)) return fail(SocketStatus::Error);
  if (status) *status = SocketStatus::Ok;
  return sock;
}

SocketStatus TcpSocket::SendAll(std::span<const uint8_t> bytes) {
  if (fd_ < 0) return SocketStatus::Error;
  size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE; the
    // loop is there because send may take only part.
    ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return SocketStatus::TimedOut;
      if (errno == EPIPE || errno == ECONNRESET) return SocketStatus::Closed;
      return SocketStatus::Error;
    }
    sent += static_cast<size_t>(n);
  }
  return SocketStatus::Ok;
}

SocketStatus TcpSocket::ReceiveExact(std::span<uint8_t> bytes) {
  if (fd_ < 0) return SocketStatus::Error;
  size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = ::recv(fd_, bytes.data() + got, bytes.size() - got, 0);
    // Zero bytes from recv is the peer's close or a Shutdown, even midway: an 8-byte read that
    // gets 3 and then 0 is Closed.
    if (n == 0) return SocketStatus::Closed;
    if (n < 0) {
      if (errno == EINTR) continue;
      // This is how the expiry of a timeout set by SetReceiveTimeout shows.
      if (errno == EAGAIN || errno == EWOULDBLOCK) return SocketStatus::TimedOut;
      if (errno == ECONNRESET) return SocketStatus::Closed;
      return SocketStatus::Error;
    }
    got += static_cast<size_t>(n);
  }
  return SocketStatus::Ok;
}

SocketStatus TcpSocket::WaitReadable(std::chrono::milliseconds timeout) {
  if (fd_ < 0) return SocketStatus::Error;
  pollfd p{fd_, POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&p, 1, ClampTimeout(timeout));
  } while (ready < 0 && errno == EINTR);
  if (ready == 0) return SocketStatus::TimedOut;
  // Any readiness is Ok, including a hang-up or error event; the recv that follows tells which.
  return ready < 0 ? SocketStatus::Error : SocketStatus::Ok;
}

SocketStatus TcpSocket::ReceiveExactWithin(std::span<uint8_t> bytes, std::chrono::milliseconds timeout) {
  if (fd_ < 0) return SocketStatus::Error;
  // One deadline for the whole read: with 1000 ms and 3 of 8 bytes in after 700 ms, the next wait
  // gets the remaining 300 ms.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  size_t got = 0;
  while (got < bytes.size()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The cast truncates, so less than 1 ms left counts as none and ends with TimedOut.
    if (left.count() <= 0) return SocketStatus::TimedOut;
    if (SocketStatus s = WaitReadable(left); s != SocketStatus::Ok) return s;
    ssize_t n = ::recv(fd_, bytes.data() + got, bytes.size() - got, 0);
    if (n == 0) return SocketStatus::Closed;
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      if (errno == ECONNRESET) return SocketStatus::Closed;
      return SocketStatus::Error;
    }
    got += static_cast<size_t>(n);
  }
  return SocketStatus::Ok;
}

long TcpSocket::ReceiveSome(std::span<uint8_t> bytes) {
  if (fd_ < 0) return -1;
  // An empty buffer is -1, so 0 keeps its one meaning, the peer's close.
  if (bytes.empty()) return -1;
  for (;;) {
    ssize_t n = ::recv(fd_, bytes.data(), bytes.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}

long TcpSocket::ReceiveReady(std::span<uint8_t> bytes) {
  if (fd_ < 0 || bytes.empty()) return -1;
  for (;;) {
    // MSG_DONTWAIT makes only this call non-blocking; the socket's own blocking mode is left as
    // Connect set it.
    ssize_t n = ::recv(fd_, bytes.data(), bytes.size(), MSG_DONTWAIT);
    if (n >= 0) return static_cast<long>(n);
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? kNothingWaiting : -1;
  }
}

bool TcpSocket::SetReceiveTimeout(std::chrono::milliseconds timeout) {
  if (fd_ < 0) return false;
  timeval tv{};
  // Zero or negative leaves tv at zero, which SO_RCVTIMEO takes as no timeout; 1500 ms becomes 1 s
  // and 500000 µs.
  if (timeout.count() > 0) {
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  }
  return setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0;
}

bool TcpSocket::SetNoDelay(bool on) {
  if (fd_ < 0) return false;
  int value = on ? 1 : 0;
  return setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &value, sizeof value) == 0;
}

void TcpSocket::Shutdown() {
  // SHUT_RDWR makes a blocked recv return 0 and later sends fail, while the descriptor stays for
  // the owner to close.
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

void TcpSocket::Reset() {
  if (fd_ < 0) return;
  // Linger on with zero time: close discards unsent data and sends a RST instead of a FIN.
  linger l{1, 0};
  setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  CloseFd(fd_);
}

void TcpSocket::Close() { CloseFd(fd_); }

uint32_t TcpSocket::PeerAddress() const {
  if (fd_ < 0) return 0;
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (getpeername(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  return ntohl(address.sin_addr.s_addr);
}

TcpListener::~TcpListener() { Close(); }

TcpListener::TcpListener(TcpListener&& other) noexcept : fd_(other.fd_) {
  wakePipe_[0] = other.wakePipe_[0];
  wakePipe_[1] = other.wakePipe_[1];
  // The source is left with no descriptors, so its destructor closes nothing that moved.
  other.fd_ = other.wakePipe_[0] = other.wakePipe_[1] = -1;
}

TcpListener& TcpListener::operator=(TcpListener&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    wakePipe_[0] = other.wakePipe_[0];
    wakePipe_[1] = other.wakePipe_[1];
    other.fd_ = other.wakePipe_[0] = other.wakePipe_[1] = -1;
  }
  return *this;
}

std::optional<TcpListener> TcpListener::Listen(const std::string& address, uint16_t port,
                                               SocketStatus* status) {
  auto fail = [&](SocketStatus why) -> std::optional<TcpListener> {
    if (status) *status = why;
    return std::nullopt;
  };
  sockaddr_in bindAddress;
  if (!ResolveIpv4(address, port, bindAddress)) return fail(SocketStatus::ResolveFailed);
  TcpListener listener;
  listener.fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener.fd_ < 0) return fail(SocketStatus::Error);
  int one = 1;
  // Lets a restarted listener bind a port still held by closed connections in TIME_WAIT; a failure
  // here is ignored.
  setsockopt(listener.fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(listener.fd_, reinterpret_cast<const sockaddr*>(&bindAddress), sizeof bindAddress) != 0)
    return fail(SocketStatus::Error);
  if (::listen(listener.fd_, 64) != 0) return fail(SocketStatus::Error);
  // Non-blocking so Shutdown's write never waits on a full pipe; on any failure return, listener
  // is destroyed and closes what it opened.
  if (::pipe2(listener.wakePipe_, O_CLOEXEC | O_NONBLOCK) != 0) return fail(SocketStatus::Error);
  if (status) *status = SocketStatus::Ok;
  return listener;
}

uint16_t TcpListener::Port() const {
  if (fd_ < 0) return 0;
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  return ntohs(address.sin_port);
}

std::optional<TcpSocket> TcpListener::Accept(std::chrono::milliseconds timeout, SocketStatus* status) {
  auto fail = [&](SocketStatus why) -> std::optional<TcpSocket> {
    if (status) *status = why;
    return std::nullopt;
  };
  if (fd_ < 0) return fail(SocketStatus::Error);
  pollfd p[2] = {{fd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
  int ready;
  do {
    ready = ::poll(p, 2, ClampTimeout(timeout));
  } while (ready < 0 && errno == EINTR);
  if (ready == 0) return fail(SocketStatus::TimedOut);
  // A readable wake pipe wins even when a peer is also waiting; its byte is never read, so every
  // later Accept fails at once.
  if (ready < 0 || (p[1].revents & POLLIN)) return fail(SocketStatus::Error);
  int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return fail(SocketStatus::Error);
  if (status) *status = SocketStatus::Ok;
  return TcpSocket(fd);
}

void TcpListener::Shutdown() {
  if (wakePipe_[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(wakePipe_[1], &byte, 1);
  }
}

void TcpListener::Close() {
  CloseFd(fd_);
  CloseFd(wakePipe_[0]);
  CloseFd(wakePipe_[1]);
}

}  // namespace dvr
