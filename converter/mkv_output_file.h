// The Matroska file is written under a temporary name beside its final place and only renamed into
// place once it is complete and on disk, so a failed or interrupted conversion never leaves a
// half-written .mkv (nor truncates an older good one). It is also the output stream the container
// library renders into: a buffered writer that turns every write or seek error into an exception,
// which ends the conversion instead of leaving a silently damaged file.
//
// The stream of the file goes to the disk in large aligned chunks straight from a few reused
// buffers (O_DIRECT, where the file system takes it), written in the background while the next
// chunk fills (ChunkWriter): the temporary file costs no page-cache pages, which would otherwise be
// fresh memory on top of the cached older .mkv, and the sync before the rename has next to nothing
// left to write. The few bytes written behind the stream (the seek head and the Segment size, at
// the end) and the last partial chunk go through an ordinary descriptor.
#pragma once

#include <ebml/IOCallback.h>

#include <cstdint>
#include <memory>
#include <string>

#include "converter/chunk_writer.h"
#include "platform/unique_fd.h"

namespace dvr::converter {

class MkvOutputFile final : public libebml::IOCallback {
 public:
  // Nothing is created yet; Create() makes the temporary file.
  explicit MkvOutputFile(std::string final_path);
  ~MkvOutputFile() override;  // removes the temporary file unless Commit() succeeded
  MkvOutputFile(const MkvOutputFile&) = delete;
  MkvOutputFile& operator=(const MkvOutputFile&) = delete;

  // Creates the temporary file in the folder of the final path, after removing the temporary files
  // that runs of the same output left behind when they were killed. Empty string on success, else
  // the reason.
  std::string Create();

  // Flushes, syncs and closes the file, then renames it to the final path. Empty on success, else
  // the reason (the temporary file is removed then). A file the rename replaced is held open until
  // TakeReplaced()'s descriptor or this object lets go of it: freeing a large file's blocks can take
  // a good part of a second (a file system that discards them as it frees them), which the caller
  // may do after what is waiting for the new file.
  std::string Commit();
  // The descriptor holding the replaced file, if there was one; closing it frees that file.
  platform::UniqueFd TakeReplaced() { return std::move(replaced_); }

  const std::string& temporary_path() const { return temporary_path_; }
  const std::string& final_path() const { return final_path_; }

  // IOCallback: errors are thrown as std::runtime_error with the reason.
  std::uint32_t read(void* buffer, size_t size) override;
  void setFilePointer(std::int64_t offset, libebml::seek_mode mode = libebml::seek_beginning) override;
  size_t write(const void* buffer, size_t size) override;
  std::uint64_t getFilePointer() override { return position_; }
  void close() override;

 private:
  void WriteAt(const std::uint8_t* bytes, std::size_t size, std::uint64_t offset);
  void Flush();  // every chunk handed over, then whatever is pending, through the ordinary descriptor
  void Discard();

  std::string final_path_;
  std::string temporary_path_;
  platform::UniqueFd fd_;         // ordinary descriptor of the temporary file
  platform::UniqueFd direct_fd_;  // the same file opened for direct writes; none when not available
  std::unique_ptr<ChunkWriter> chunks_;  // the chunk being filled holds the pending bytes
  std::size_t buffered_ = 0;             // pending bytes, from buffer_start_
  std::uint64_t buffer_start_ = 0;  // a multiple of the chunk size while aligned_
  bool aligned_ = true;             // whole chunks go out at chunk-aligned offsets
  std::uint64_t position_ = 0;  // logical write position
  std::uint64_t end_ = 0;       // one past the last byte written
  bool committed_ = false;
  platform::UniqueFd replaced_;  // the older file at the final path, after the rename
};

}  // namespace dvr::converter
