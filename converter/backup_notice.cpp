/*
 * Builds the conversion-done notice and delivers it to the backup window over a local stream
 * socket. One deadline covers the connect, the send and the wait for the acknowledgement:
 * MillisecondsLeft and WaitFor turn it into poll timeouts, so no step waits past it. The socket is
 * non-blocking, so a busy listener or a full send buffer is retried or polled rather than
 * blocking. The peer's credentials are checked before any byte of the path leaves.
 */
#include "converter/backup_notice.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/little_endian.h"
#include "platform/unique_fd.h"

namespace dvr::converter {
namespace {

using Clock = std::chrono::steady_clock;

// Clamped at zero, so a passed deadline makes poll return at once; a negative timeout would make
// poll wait forever.
int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? int(left) : 0;
}

// Waits until the socket is ready for `events`; false on timeout or error.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, MillisecondsLeft(deadline));
    if (n < 0 && errno == EINTR) continue;
    // POLLHUP counts as ready, so a closed peer makes the next send or recv fail at once instead
    // of waiting out the deadline.
    return n > 0 && (p.revents & (events | POLLHUP)) != 0;
  }
}

}  // namespace

std::vector<std::uint8_t> EncodeConversionDoneNotice(const std::string& recording_path) {
  // A 5-byte path gives length 6 and a 14-byte notice: 8 header bytes, 5 path bytes and the zero.
  const std::uint32_t length = std::uint32_t(recording_path.size() + 1);
  std::vector<std::uint8_t> bytes(8 + length, 0);
  StoreU32Le(bytes.data(), 0);
  StoreU32Le(bytes.data() + 4, length);
  std::memcpy(bytes.data() + 8, recording_path.data(), recording_path.size());
  return bytes;  // the last byte stays the terminating zero
}

std::optional<std::string> BackupWindowSocketPath() {
  if (const char* override_path = std::getenv("DVR_BACKUP_SOCKET"); override_path && *override_path)
    return std::string(override_path);
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
    return std::string(runtime) + "/" + kBackupWindowName;
  return std::nullopt;
}

NoticeResult SendConversionDoneNotice(const std::string& socket_path, const std::string& recording_path,
                                      std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must leave room for the terminating zero that address{} already supplies, hence >=.
  if (socket_path.empty() || socket_path.size() >= sizeof(address.sun_path)) return NoticeResult::NoWindow;
  std::memcpy(address.sun_path, socket_path.data(), socket_path.size());

  platform::UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!socket) return NoticeResult::NoWindow;
  for (;;) {
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) break;
    if (errno == EINTR) continue;
    // A listener whose queue is full is there but busy: try again until the time is up.
    if (errno == EAGAIN && MillisecondsLeft(deadline) > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    // EAGAIN at the deadline means a listener that never took the connection; any other error,
    // such as no socket file, means no window.
    return errno == EAGAIN ? NoticeResult::NotAcknowledged : NoticeResult::NoWindow;
  }

  ucred peer{};
  socklen_t peer_size = sizeof(peer);
  // Checked after connecting and before sending, so a listener of another user never receives the
  // path.
  if (::getsockopt(socket.get(), SOL_SOCKET, SO_PEERCRED, &peer, &peer_size) != 0 ||
      (peer.uid != ::geteuid() && peer.uid != 0))
    return NoticeResult::NoWindow;

  const std::vector<std::uint8_t> notice = EncodeConversionDoneNotice(recording_path);
  std::size_t sent = 0;
  while (sent < notice.size()) {
    const ssize_t n = ::send(socket.get(), notice.data() + sent, notice.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += std::size_t(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A full send buffer is waited on until the deadline; a timeout ends as not acknowledged.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && WaitFor(socket.get(), POLLOUT, deadline)) continue;
    return NoticeResult::NotAcknowledged;
  }

  // The acknowledgement stands for the handled message: the engine is done with the notice.
  for (;;) {
    if (!WaitFor(socket.get(), POLLIN, deadline)) return NoticeResult::NotAcknowledged;
    std::uint8_t acknowledgement = 0;
    const ssize_t n = ::recv(socket.get(), &acknowledgement, 1, 0);
    // Any single byte counts as the acknowledgement. A return of zero means the peer closed, which
    // falls through to not acknowledged.
    if (n == 1) return NoticeResult::Delivered;
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    return NoticeResult::NotAcknowledged;
  }
}

}  // namespace dvr::converter
