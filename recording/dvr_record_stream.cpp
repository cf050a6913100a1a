#include "recording/dvr_record_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace dvr {
namespace {

// Bytes asked of the kernel at once: large enough that a read costs little per record, small
// enough to stay in the processor's caches on the way to the output.
constexpr size_t kReadChunk = size_t(1) << 20;
// How far ahead of the reads the kernel is asked to fetch the file: the disk works on the next
// megabytes while the caller works on these, instead of the reads waiting on a disk that other
// programs keep busy. The pages are the page cache's to drop, not this process's memory.
constexpr uint64_t kReadAhead = uint64_t(16) << 20;

}  // namespace

DvrError DvrRecordStream::Open(const std::filesystem::path& path, bool v2, uint64_t offset, uint32_t max_payload) {
  Close();
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return DvrError::OpenFailed;
  if (::lseek(fd.get(), off_t(offset), SEEK_SET) != off_t(offset)) return DvrError::ReadFailed;
  // Read ahead generously: the whole file is going to be read in order.
  ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  fd_ = std::move(fd);
  v2_ = v2;
  max_payload_ = std::min(max_payload, kMaxRecordPayload);
  // A read's worth; a record longer than that makes it grow (Fill).
  capacity_ = kReadChunk + kDvrRecordHeaderV2Size;
  buffer_ = std::make_unique_for_overwrite<uint8_t[]>(capacity_);
  position_ = offset;
  return DvrError::None;
}

void DvrRecordStream::Close() {
  fd_.reset();
  buffer_.reset();
  capacity_ = begin_ = end_ = 0;
  at_eof_ = false;
  position_ = 0;
  hinted_until_ = 0;
}

DvrError DvrRecordStream::SetPosition(uint64_t offset) {
  if (!fd_) return DvrError::NotOpen;
  const uint64_t buffered_from = position_ - begin_;
  if (offset >= buffered_from && offset <= position_ + (end_ - begin_)) {
    begin_ = size_t(offset - buffered_from);
    position_ = offset;
    return DvrError::None;
  }
  if (::lseek(fd_.get(), off_t(offset), SEEK_SET) != off_t(offset)) return DvrError::ReadFailed;
  begin_ = end_ = 0;
  at_eof_ = false;
  position_ = offset;
  hinted_until_ = 0;
  return DvrError::None;
}

DvrError DvrRecordStream::Fill(size_t size) {
  if (end_ - begin_ >= size) return DvrError::None;
  if (begin_ + size > capacity_) {
    const size_t unread = end_ - begin_;
    if (size > capacity_) {
      // A record longer than any before it: the buffer grows to hold it and a read's worth more.
      const size_t grown = size + kReadChunk;
      auto larger = std::make_unique_for_overwrite<uint8_t[]>(grown);
      std::memcpy(larger.get(), buffer_.get() + begin_, unread);
      buffer_ = std::move(larger);
      capacity_ = grown;
    } else {
      // The record does not fit behind what was read: move the unread tail to the front.
      std::memmove(buffer_.get(), buffer_.get() + begin_, unread);
    }
    end_ = unread;
    begin_ = 0;
  }
  while (end_ - begin_ < size && !at_eof_) {
    // Half a window ahead is always asked for; the other half goes out in one request.
    const uint64_t read_at = position_ + (end_ - begin_);
    if (hinted_until_ < read_at + kReadAhead / 2) {
      const uint64_t from = std::max(hinted_until_, read_at);
      hinted_until_ = read_at + kReadAhead;
      ::posix_fadvise(fd_.get(), off_t(from), off_t(hinted_until_ - from), POSIX_FADV_WILLNEED);
    }
    const ssize_t n = ::read(fd_.get(), buffer_.get() + end_, capacity_ - end_);
    if (n < 0) {
      if (errno == EINTR) continue;
      return DvrError::ReadFailed;
    }
    if (n == 0) at_eof_ = true;
    end_ += size_t(n);
  }
  return end_ - begin_ >= size ? DvrError::None : DvrError::TruncatedRecord;
}

DvrError DvrRecordStream::Next(DvrRecordRead& out, std::span<const uint8_t>& payload) {
  out.offset = position_;
  payload = {};
  if (!fd_) return DvrError::NotOpen;
  const size_t header_size = v2_ ? kDvrRecordHeaderV2Size : kDvrRecordHeaderV1Size;
  DvrError e = Fill(header_size);
  if (e == DvrError::TruncatedRecord && begin_ == end_) return DvrError::EndOfRecords;
  if (e != DvrError::None) return e;
  out.header = DvrRecordHeader::Decode(buffer_.get() + begin_, v2_);
  const DvrRecordHeader& header = out.header;
  if (header.length > max_payload_) return DvrError::CorruptRecord;
  if ((e = Fill(header_size + header.length)) != DvrError::None) return e;
  payload = {buffer_.get() + begin_ + header_size, header.length};
  begin_ += header_size + header.length;
  position_ += header_size + header.length;
  return DvrError::None;
}

}  // namespace dvr
