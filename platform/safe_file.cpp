/*
 * Turns errno values into user text and writes files only through names it creates with O_EXCL.
 * ReplaceFile builds on both, writing a temporary beside the target and renaming it over only
 * after a full write and fsync.
 */
#include "platform/safe_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace dvr::platform {

std::string SystemErrorText(int err) {
  switch (err) {
    case ENOSPC:
    case EDQUOT:
      return "no space left on the device";
    case EFBIG:
      return "no space left on the device (the file reached its size limit)";
    case EACCES:
    case EPERM:
      return "permission denied";
    case EROFS:
      return "the device is read-only";
    case ELOOP:  // what O_NOFOLLOW meets
      return "the name is a symbolic link, which is not followed";
    default:
      break;
  }
  std::string text = std::strerror(err);
  // Lower-cases the first letter unless the second is a capital too: "No such file or directory"
  // becomes "no such file or directory".
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && (text.size() < 2 || text[1] < 'A' || text[1] > 'Z'))
    text[0] = char(text[0] - 'A' + 'a');
  return text;
}

UniqueFd CreateNewFile(const std::filesystem::path& path, unsigned mode) {
  // O_EXCL never opens an existing name, links included; O_NOFOLLOW and O_NONBLOCK say the same
  // again for the day someone drops O_EXCL.
  return UniqueFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode));
}

std::optional<std::string> ReplaceFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  UniqueFd fd;
  std::filesystem::path temp;
  // Tries "NAME.part", then "NAME.part-2" up to "NAME.part-100"; only EEXIST moves on to the next
  // name, any other error ends at once.
  for (int attempt = 1; attempt <= 100 && !fd; ++attempt) {
    temp = path;
    temp += attempt == 1 ? std::string(".part") : ".part-" + std::to_string(attempt);
    fd = CreateNewFile(temp);
    if (!fd && errno != EEXIST) return path.string() + ": " + SystemErrorText(errno);
  }
  if (!fd) return path.string() + ": no free name for a temporary file beside it";
  const auto fail = [&](int err) -> std::optional<std::string> {
    ::unlink(temp.c_str());
    return path.string() + ": " + SystemErrorText(err);
  };
  errno = 0;
  // A short write with no errno set is reported as a full disk.
  if (PwriteFull(fd.get(), bytes.data(), bytes.size(), 0) != (long long)bytes.size()) return fail(errno ? errno : ENOSPC);
  struct stat replaced {};
  // lstat, not stat: the mode is kept only when the path itself is a regular file; a link there
  // gets 0644.
  const bool keep = ::lstat(path.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode);
  // The fsync comes before the rename, so the bytes reach the device before the name points at
  // them.
  if (::fchmod(fd.get(), keep ? (replaced.st_mode & 07777) : 0644) != 0 || ::fsync(fd.get()) != 0) return fail(errno);
  if (!fd.reset()) return fail(errno);
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail(errno);
  return std::nullopt;
}

}  // namespace dvr::platform
