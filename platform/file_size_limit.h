// A full disk on demand, for tests: while a ScopedFileSizeLimit lives, no file of the process
// grows past `bytes` (RLIMIT_FSIZE; a write that would is cut short, then fails with EFBIG
// instead of raising SIGXFSZ), as writes fail on a disk without room. Raising or dropping the
// limit is space coming back. It needs no privilege: only the soft limit moves, below the hard one.
#pragma once

#include <signal.h>
#include <sys/resource.h>

#include <cstdint>

namespace dvr::platform {

class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(uint64_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    savedSignal_ = ::signal(SIGXFSZ, SIG_IGN);
    Set(bytes);
  }
  ~ScopedFileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, savedSignal_);
  }
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

  // A new limit (space freed or taken); false when the system refused it.
  bool Set(uint64_t bytes) {
    rlimit r = saved_;
    r.rlim_cur = bytes < saved_.rlim_max ? rlim_t(bytes) : saved_.rlim_max;
    return ::setrlimit(RLIMIT_FSIZE, &r) == 0;
  }
  // Space again: the limit the process had before.
  bool Lift() { return ::setrlimit(RLIMIT_FSIZE, &saved_) == 0; }

 private:
  rlimit saved_{};
  sighandler_t savedSignal_ = SIG_DFL;
};

}  // namespace dvr::platform
