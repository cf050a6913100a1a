// How much memory this process holds: tests of hostile picture sizes check that a refused stream
// made no decoder allocate for it.
#pragma once

namespace dvr::testing_support {

// The resident size of this process in bytes (0 when /proc cannot be read).
long ResidentBytes();

}  // namespace dvr::testing_support
