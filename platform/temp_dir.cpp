/*
 * Creates a unique folder under the system temp directory and removes it recursively on
 * destruction.
 */
#include "platform/temp_dir.h"

#include <stdlib.h>

#include <string>
#include <system_error>

namespace dvr::platform {

TempDir::TempDir(std::string_view prefix) {
  std::error_code ec;
  std::string t = (std::filesystem::temp_directory_path(ec) / (std::string(prefix) + "-XXXXXX")).string();
  // mkdtemp rewrites the X's in t; any failure leaves path_ empty.
  if (!ec && ::mkdtemp(t.data()) != nullptr) path_ = t;
}

TempDir::~TempDir() {
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

}  // namespace dvr::platform
