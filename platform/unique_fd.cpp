#include "platform/unique_fd.h"

#include <cerrno>
#include <cstdint>

namespace dvr::platform {

long long PreadFull(int fd, void* buf, size_t n, long long offset) {
  size_t done = 0;
  auto* p = static_cast<uint8_t*>(buf);
  while (done < n) {
    ssize_t r = ::pread(fd, p + done, n - done, off_t(offset + (long long)done));
    if (r < 0) {
      if (errno == EINTR) continue;
      return done > 0 ? (long long)done : -1;
    }
    if (r == 0) break;
    done += size_t(r);
  }
  return (long long)done;
}

long long PwriteFull(int fd, const void* buf, size_t n, long long offset) {
  size_t done = 0;
  auto* p = static_cast<const uint8_t*>(buf);
  while (done < n) {
    ssize_t r = ::pwrite(fd, p + done, n - done, off_t(offset + (long long)done));
    if (r < 0) {
      if (errno == EINTR) continue;
      return done > 0 ? (long long)done : -1;
    }
    if (r == 0) break;
    done += size_t(r);
  }
  return (long long)done;
}

}  // namespace dvr::platform
