// How much memory this process holds: tests of hostile picture sizes check that a refused stream
// made no decoder allocate for it.
#pragma once

namespace dvr::testing_support {

// The resident size of this process in bytes (0 when /proc cannot be read).
long ResidentBytes();

// Bytes the process has allocated from malloc (touched or not: a large zeroed table costs no
// resident memory until it is written; freed blocks a sanitizer keeps in quarantine do not count).
// AddressSanitizer's allocator reports nothing here.
long AllocatedBytes();

}  // namespace dvr::testing_support
