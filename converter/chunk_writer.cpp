#include "converter/chunk_writer.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

#include "platform/unique_fd.h"

namespace dvr::converter {
namespace {

// A direct write pins every page of the buffer it is written from, and the block layer takes at
// most a few hundred separate pages per request: a 4 MiB chunk in 4 KiB pages costs a thousand pins
// and several requests, which on a virtual machine's disk took longer than the transfer itself.
// Chunks that are whole huge pages are placed on huge-page boundaries and asked for in huge pages
// (advice only: where the kernel has them off, the chunks are ordinary pages and work as before).
constexpr std::size_t kHugePage = std::size_t(2) << 20;

}  // namespace

void ChunkWriter::FreeDeleter::operator()(std::uint8_t* p) const { std::free(p); }

ChunkWriter::ChunkWriter(int direct_fd, int fd, std::string path, std::size_t chunk_size, int chunks)
    : direct_fd_(direct_fd), fd_(fd), path_(std::move(path)), chunk_size_(chunk_size), busy_(std::size_t(chunks)) {
  for (int i = 0; i < chunks; ++i) {
    void* memory = nullptr;
    const bool huge = chunk_size_ % kHugePage == 0;
    if (::posix_memalign(&memory, huge ? kHugePage : kAlignment, chunk_size_) != 0) throw std::bad_alloc();
    if (huge) ::madvise(memory, chunk_size_, MADV_HUGEPAGE);
    chunks_.emplace_back(static_cast<std::uint8_t*>(memory));
  }
  thread_ = std::thread([this] { Run(); });
}

ChunkWriter::~ChunkWriter() {
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return jobs_.empty(); });
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void ChunkWriter::ThrowIfFailed() {
  if (!failure_.empty()) throw std::runtime_error(failure_);
}

void ChunkWriter::Submit(std::uint64_t offset) {
  std::unique_lock lock(mutex_);
  ThrowIfFailed();
  busy_[current_] = true;
  jobs_.push_back({current_, offset});
  changed_.notify_all();
  // The next chunk to fill is the one handed over longest ago: wait until it is written.
  current_ = (current_ + 1) % chunks_.size();
  changed_.wait(lock, [&] { return !busy_[current_] || !failure_.empty(); });
  ThrowIfFailed();
}

void ChunkWriter::Drain() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return jobs_.empty(); });
  ThrowIfFailed();
}

void ChunkWriter::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
    if (jobs_.empty()) return;
    const Job job = jobs_.front();
    lock.unlock();
    // Only this thread writes the chunk while it is busy, and only the caller fills it otherwise.
    const std::uint8_t* bytes = chunks_[job.chunk].get();
    const auto size = static_cast<long long>(chunk_size_);
    const auto offset = static_cast<long long>(job.offset);
    errno = 0;
    long long written = -1;
    if (direct_fd_ >= 0) {
      written = platform::PwriteFull(direct_fd_, bytes, chunk_size_, offset);
      if (written != size && errno == EINVAL) direct_fd_ = -1;  // refused alignment: no more direct writes
    }
    if (direct_fd_ < 0 && written != size) {
      errno = 0;
      written = platform::PwriteFull(fd_, bytes, chunk_size_, offset);
    }
    const int error = written == size ? 0 : (errno ? errno : EIO);
    lock.lock();
    if (error != 0 && failure_.empty()) failure_ = "cannot write " + path_ + ": " + std::strerror(error);
    busy_[job.chunk] = false;
    jobs_.pop_front();
    changed_.notify_all();
  }
}

}  // namespace dvr::converter
