// A private temporary folder that is removed with everything in it when its owner goes away:
// scratch space for tests and tools (generated recordings, settings files).
#pragma once

#include <filesystem>
#include <string_view>

namespace dvr::platform {

class TempDir {
 public:
  // Creates "<system temp>/<prefix>-XXXXXX"; path() is empty when that failed.
  explicit TempDir(std::string_view prefix = "dvr");
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace dvr::platform
