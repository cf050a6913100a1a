#include "platform/unique_fd.h"

#include <cerrno>
#include <cstdint>

namespace dvr::platform {

namespace {

// Repeats a positional read or write until `n` bytes are done, the file ends or an error occurs.
template <typename Op>
long long Full(size_t n, Op op) {
  size_t done = 0;
  while (done < n) {
    ssize_t r = op(done);
    if (r < 0) {
      if (errno == EINTR) continue;
      return done > 0 ? (long long)done : -1;
    }
    if (r == 0) break;
    done += size_t(r);
  }
  return (long long)done;
}

}  // namespace

long long PreadFull(int fd, void* buf, size_t n, long long offset) {
  auto* p = static_cast<uint8_t*>(buf);
  return Full(n, [&](size_t done) { return ::pread(fd, p + done, n - done, off_t(offset + (long long)done)); });
}

long long PwriteFull(int fd, const void* buf, size_t n, long long offset) {
  auto* p = static_cast<const uint8_t*>(buf);
  return Full(n, [&](size_t done) { return ::pwrite(fd, p + done, n - done, off_t(offset + (long long)done)); });
}

}  // namespace dvr::platform
