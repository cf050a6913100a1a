#include "converter/mkv_output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "platform/safe_file.h"

namespace dvr::converter {
namespace {

// One chunk of the stream: large enough that the disk sees few, long writes; three of them let
// the converter fill one while two are on their way.
constexpr std::size_t kChunk = std::size_t(4) << 20;
constexpr int kChunks = 3;

std::string ErrnoText(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

// Folder and file name of a path, split at the last '/'.
std::pair<std::string, std::string> SplitPath(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// The process id in a temporary file name of this output, ".NAME.PID-ATTEMPT.part"; 0 for any
// other name.
pid_t TemporaryFileOwner(std::string_view entry, std::string_view name) {
  const std::string_view suffix = ".part";
  if (entry.size() < name.size() + 2 + suffix.size() || entry[0] != '.' || entry.substr(1, name.size()) != name ||
      entry[name.size() + 1] != '.' || !entry.ends_with(suffix))
    return 0;
  const std::string_view numbers = entry.substr(name.size() + 2, entry.size() - name.size() - 2 - suffix.size());
  const auto dash = numbers.find('-');
  const auto digits = [](std::string_view text) {
    return !text.empty() && text.size() <= 9 && text.find_first_not_of("0123456789") == std::string_view::npos;
  };
  if (dash == std::string_view::npos || !digits(numbers.substr(0, dash)) || !digits(numbers.substr(dash + 1))) return 0;
  return pid_t(std::stol(std::string(numbers.substr(0, dash))));
}

// A run killed on its way (or cut off by a power loss) leaves its hidden temporary file behind, and
// nothing else ever removes it. The next run of the same output removes those whose process is
// gone. A live run's file is never touched: its process exists, and on a folder other machines
// write to (where a process id says nothing) it holds a lock on its file.
void RemoveStaleTemporaries(const std::string& folder, const std::string& name) {
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return;
  const int folder_fd = ::dirfd(listing);
  while (const dirent* entry = ::readdir(listing)) {
    const pid_t owner = TemporaryFileOwner(entry->d_name, name);
    if (owner <= 0 || owner == ::getpid() || ::kill(owner, 0) == 0 || errno != ESRCH) continue;
    const platform::UniqueFd stale(
        ::openat(folder_fd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (stale && ::flock(stale.get(), LOCK_EX | LOCK_NB) == 0) ::unlinkat(folder_fd, entry->d_name, 0);
  }
  ::closedir(listing);
}

}  // namespace

MkvOutputFile::MkvOutputFile(std::string final_path) : final_path_(std::move(final_path)) {}

MkvOutputFile::~MkvOutputFile() { Discard(); }

std::string MkvOutputFile::Create() {
  Discard();
  const auto [folder, name] = SplitPath(final_path_);
  RemoveStaleTemporaries(folder, name);
  // A hidden name with the process id, so a leftover of a crashed run is recognisable and two
  // converters of the same recording never share a temporary file.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = folder + "/." + name + "." + std::to_string(::getpid()) + "-" +
                            std::to_string(attempt) + ".part";
    // Created new (a link or a FIFO planted at the name is never opened: the next name is taken).
    platform::UniqueFd fd(platform::CreateNewFile(candidate, 0666));
    if (fd) {
      // Held until the file is closed: the mark of a live run (RemoveStaleTemporaries).
      ::flock(fd.get(), LOCK_EX | LOCK_NB);
      fd_ = std::move(fd);
      temporary_path_ = std::move(candidate);
      // File systems without direct writes (tmpfs) refuse the flag: everything then goes through fd_.
      // The second descriptor is opened through the first, never by the name again: whatever takes
      // the name meanwhile, both write the file made here.
      const std::string self = "/proc/self/fd/" + std::to_string(fd_.get());
      direct_fd_.reset(::open(self.c_str(), O_WRONLY | O_DIRECT | O_CLOEXEC));
      try {
        chunks_ = std::make_unique<ChunkWriter>(direct_fd_.get(), fd_.get(), temporary_path_, kChunk, kChunks);
      } catch (const std::exception& e) {
        Discard();
        return std::string("cannot set up the output of ") + final_path_ + ": " + e.what();
      }
      return {};
    }
    if (errno != EEXIST) return ErrnoText("cannot create", candidate);
  }
  return "cannot create a temporary file beside " + final_path_;
}

void MkvOutputFile::WriteAt(const std::uint8_t* bytes, std::size_t size, std::uint64_t offset) {
  errno = 0;
  if (platform::PwriteFull(fd_.get(), bytes, size, static_cast<long long>(offset)) != static_cast<long long>(size)) {
    if (errno == 0) errno = EIO;
    throw std::runtime_error(ErrnoText("cannot write", temporary_path_));
  }
}

void MkvOutputFile::Flush() {
  chunks_->Drain();
  WriteAt(chunks_->current(), buffered_, buffer_start_);
  buffer_start_ += buffered_;
  buffered_ = 0;
}

size_t MkvOutputFile::write(const void* data, size_t size) {
  if (!fd_) throw std::runtime_error("write to a closed output file " + final_path_);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  const std::uint64_t pending_end = buffer_start_ + buffered_;
  if (position_ == pending_end) {
    // Appending: fill the chunk, hand it over whole, go on with the next.
    for (std::size_t left = size; left > 0;) {
      const std::size_t n = std::min(left, kChunk - buffered_);
      std::memcpy(chunks_->current() + buffered_, bytes, n);
      buffered_ += n;
      bytes += n;
      left -= n;
      if (buffered_ == kChunk && !aligned_) {
        Flush();
      } else if (buffered_ == kChunk) {
        chunks_->Submit(buffer_start_);
        buffer_start_ += kChunk;
        buffered_ = 0;
      }
    }
  } else if (position_ >= buffer_start_ && position_ + size <= pending_end) {
    std::memcpy(chunks_->current() + (position_ - buffer_start_), bytes, size);  // over bytes still pending
  } else if (position_ + size <= buffer_start_) {
    chunks_->Drain();
    WriteAt(bytes, size, position_);  // over bytes already written (a head patched at the end)
  } else {
    // Across the pending bytes or past the end: write everything out and go on from here through
    // the ordinary descriptor, chunks no longer aligned.
    Flush();
    WriteAt(bytes, size, position_);
    buffer_start_ = position_ + size;
    aligned_ = false;
  }
  position_ += size;
  end_ = std::max(end_, position_);
  return size;
}

std::uint32_t MkvOutputFile::read(void*, size_t) {
  // The converter only writes; nothing in the rendering reads back.
  throw std::runtime_error("the Matroska output is not read back");
}

void MkvOutputFile::setFilePointer(std::int64_t offset, libebml::seek_mode mode) {
  std::int64_t base = 0;
  if (mode == libebml::seek_current) base = static_cast<std::int64_t>(position_);
  if (mode == libebml::seek_end) base = static_cast<std::int64_t>(end_);
  const std::int64_t target = base + offset;
  if (target < 0) throw std::runtime_error("seek before the start of " + temporary_path_);
  position_ = static_cast<std::uint64_t>(target);
}

void MkvOutputFile::close() {
  if (!fd_) return;
  Flush();
  chunks_.reset();
  direct_fd_.reset();
  if (::fsync(fd_.get()) != 0) throw std::runtime_error(ErrnoText("cannot sync", temporary_path_));
  if (!fd_.reset()) throw std::runtime_error(ErrnoText("cannot close", temporary_path_));
}

std::string MkvOutputFile::Commit() {
  if (temporary_path_.empty()) return "the output file " + final_path_ + " was never created";
  try {
    close();
  } catch (const std::exception& e) {
    std::string reason = e.what();
    Discard();
    return reason;
  }
  // The file being replaced (if any) is held by a descriptor across the rename, so that its blocks
  // are not freed inside the rename but when the descriptor is closed.
  platform::UniqueFd replaced(::open(final_path_.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (::rename(temporary_path_.c_str(), final_path_.c_str()) != 0) {
    std::string reason = ErrnoText("cannot rename " + temporary_path_ + " to", final_path_);
    Discard();
    return reason;
  }
  replaced_ = std::move(replaced);
  committed_ = true;
  temporary_path_.clear();
  // The rename itself reaches the disk with the folder's metadata.
  const platform::UniqueFd folder(::open(SplitPath(final_path_).first.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder) ::fsync(folder.get());
  return {};
}

void MkvOutputFile::Discard() {
  chunks_.reset();  // before the descriptors it writes through
  direct_fd_.reset();
  fd_.reset();
  if (!committed_ && !temporary_path_.empty()) ::unlink(temporary_path_.c_str());
  temporary_path_.clear();
  buffered_ = 0;
  aligned_ = true;
  buffer_start_ = position_ = end_ = 0;
}

}  // namespace dvr::converter
