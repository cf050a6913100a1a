/*
 * Reports memory use in two ways: resident pages from /proc/self/statm, and malloc's in-use arena
 * plus mmapped bytes.
 */
#include "decoding/tests/resident_memory.h"

#include <malloc.h>

#include <unistd.h>

#include <cstdio>

namespace dvr::testing_support {

long ResidentBytes() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  // A missing file or a failed read leaves resident at 0.
  return resident * ::sysconf(_SC_PAGESIZE);
}

long AllocatedBytes() {
  const struct mallinfo2 info = ::mallinfo2();
  return static_cast<long>(info.uordblks + info.hblkhd);
}

}  // namespace dvr::testing_support
