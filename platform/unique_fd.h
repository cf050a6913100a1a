// An owned POSIX file descriptor: closed when the owner goes away, movable, never copied.
#pragma once

#include <unistd.h>

#include <utility>

namespace dvr::platform {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept {
    if (this != &o) reset(std::exchange(o.fd_, -1));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  // Closes the current descriptor; returns false when close reported an error.
  bool reset(int fd = -1) {
    bool ok = true;
    if (fd_ >= 0) ok = ::close(fd_) == 0;
    fd_ = fd;
    return ok;
  }

 private:
  int fd_ = -1;
};

// Reads or writes exactly `n` bytes at `offset` unless the file ends or an error occurs;
// returns the count done, or -1 on an error before any byte.
long long PreadFull(int fd, void* buf, size_t n, long long offset);
long long PwriteFull(int fd, const void* buf, size_t n, long long offset);

}  // namespace dvr::platform
