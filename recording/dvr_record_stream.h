// Reading the records of a recording front to back through one buffer: one large read system
// call per buffer-full instead of a few per record, for programs that go through a whole file once
// (the converter). Damage is judged as DvrFileReader judges it: EndOfRecords exactly at the end of
// the file, TruncatedRecord for a record that runs past it, CorruptRecord for a payload length
// above the caller's cap (never above kMaxRecordPayload), which is never read.
//
// Memory is the buffer only: a read's worth, or the largest record met plus a read's worth, whatever
// the file's length.
// Not thread-safe: one thread reads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

#include "platform/unique_fd.h"
#include "recording/dvr_error.h"
#include "recording/dvr_file_reader.h"
#include "recording/dvr_format.h"

namespace dvr {

class DvrRecordStream {
 public:
  // Opens `path` to read records of the given layout from `offset` on (a record boundary, e.g.
  // the first record). Payloads longer than `max_payload` (at most kMaxRecordPayload) are corrupt.
  DvrError Open(const std::filesystem::path& path, bool v2, uint64_t offset, uint32_t max_payload = kMaxRecordPayload);
  void Close();
  bool isOpen() const { return bool(fd_); }

  // The next record. On success `payload` views its bytes inside the stream's buffer until the
  // next call. On every result `out.offset` is where the record (or the end) is; after an error
  // the stream stays at that record. A record that is corrupt or runs past the end of the file
  // leaves its header in `out.header`.
  DvrError Next(DvrRecordRead& out, std::span<const uint8_t>& payload);

  // File offset of the next record.
  uint64_t position() const { return position_; }
  // Moves to a record boundary; going back within what the buffer still holds reads nothing again.
  DvrError SetPosition(uint64_t offset);

 private:
  // Makes at least `size` bytes available from begin_; false when the file ends first.
  DvrError Fill(size_t size);

  platform::UniqueFd fd_;
  bool v2_ = false;
  uint32_t max_payload_ = kMaxRecordPayload;
  std::unique_ptr<uint8_t[]> buffer_;
  size_t capacity_ = 0;
  size_t begin_ = 0;  // first unread byte in the buffer
  size_t end_ = 0;    // one past the last byte read into the buffer
  bool at_eof_ = false;
  uint64_t position_ = 0;  // file offset of buffer_[begin_]
  uint64_t hinted_until_ = 0;  // the kernel was asked to fetch the file up to here
};

}  // namespace dvr
