// Writes the chunks of a file's stream in the background, in order, while the caller fills the
// next one: the converter's work and the disk's overlap instead of taking turns. A few aligned
// chunks go round between the two (memory stays the same whatever the file's length); the caller
// waits only when every chunk is still on its way to the disk. Chunks of whole huge pages are
// asked for in huge pages, so that a direct write pins a few pages instead of a thousand.
//
// Chunks go out through the direct descriptor when there is one; a device that refuses its
// alignment (EINVAL) gets that chunk and every later one through the ordinary descriptor. The first
// write error is kept and thrown to the caller at its next Submit or Drain.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dvr::converter {

class ChunkWriter {
 public:
  static constexpr std::size_t kAlignment = 4096;

  // `direct_fd` may be -1. Neither descriptor is owned. `chunk_size` is a multiple of kAlignment.
  ChunkWriter(int direct_fd, int fd, std::string path, std::size_t chunk_size, int chunks);
  ~ChunkWriter();  // waits for what was handed over, then stops
  ChunkWriter(const ChunkWriter&) = delete;
  ChunkWriter& operator=(const ChunkWriter&) = delete;

  std::size_t chunk_size() const { return chunk_size_; }
  // The chunk being filled.
  std::uint8_t* current() { return chunks_[current_].get(); }
  // Hands the current chunk, full, over to be written at `offset` (a multiple of kAlignment);
  // current() is then another chunk. Throws std::runtime_error for an earlier failed write.
  void Submit(std::uint64_t offset);
  // Returns once every chunk handed over is written; throws for a failed write.
  void Drain();

 private:
  struct FreeDeleter {
    void operator()(std::uint8_t* p) const;
  };
  struct Job {
    std::size_t chunk;
    std::uint64_t offset;
  };
  void Run();
  void ThrowIfFailed();  // lock held

  int direct_fd_;
  const int fd_;
  const std::string path_;
  const std::size_t chunk_size_;
  std::vector<std::unique_ptr<std::uint8_t[], FreeDeleter>> chunks_;
  std::size_t current_ = 0;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> jobs_;             // handed over, not yet written
  std::vector<bool> busy_;           // chunk handed over and not yet written
  std::string failure_;              // the first write error
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace dvr::converter
