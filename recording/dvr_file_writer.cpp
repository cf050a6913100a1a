#include "recording/dvr_file_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <vector>

#include "platform/safe_file.h"

namespace dvr {

DvrFileWriter& DvrFileWriter::operator=(DvrFileWriter&& o) noexcept {
  if (this != &o) {
    if (fd_) Finalise();
    fd_ = std::move(o.fd_);
    header_ = o.header_;
    index_ = std::move(o.index_);
    indexCount_ = o.indexCount_;
    offset_ = o.offset_;
  }
  return *this;
}

DvrFileWriter::~DvrFileWriter() {
  if (fd_) Finalise();
}

DvrError DvrFileWriter::Create(const std::filesystem::path& path, const DvrFileHeader& head, CreateMode mode) {
  if (fd_) Finalise();
  // Never through a link or into a FIFO planted at the name: create-new never opens an existing
  // name, and replace refuses a link and anything that is not a regular file.
  const int flags = O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (mode == CreateMode::New ? O_EXCL : 0);
  errno_ = 0;
  platform::UniqueFd fd(::open(path.c_str(), flags, 0644));
  if (!fd) return errno == EEXIST ? DvrError::AlreadyExists : Failed(DvrError::OpenFailed);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return DvrError::NotAFile;
  if (mode == CreateMode::Replace && ::ftruncate(fd.get(), 0) != 0) return Failed(DvrError::OpenFailed);
  fd_ = std::move(fd);
  header_ = head;
  header_.finalised = 0;
  index_ = DvrIndexTable::ForTag(head.tag);
  indexCount_ = 0;
  offset_ = 0;
  DvrError e = WriteHeadAndIndex();
  if (e != DvrError::None) {
    // A file without its whole head is no recording (a full disk, say): none is left behind, so
    // a later attempt can take the same name.
    fd_.reset();
    ::unlink(path.c_str());
    return e;
  }
  offset_ = FirstRecordOffset(head.tag);
  return DvrError::None;
}

DvrError DvrFileWriter::Failed(DvrError e) {
  errno_ = errno;
  return e;
}

std::string DvrFileWriter::ErrorText(DvrError e) const {
  const bool system = e == DvrError::OpenFailed || e == DvrError::WriteFailed;
  return system && errno_ != 0 ? platform::SystemErrorText(errno_) : DvrErrorText(e);
}

DvrError DvrFileWriter::Append(std::span<const uint8_t> first, std::span<const uint8_t> second) {
  if (!fd_) return DvrError::NotOpen;
  const uint64_t start = offset_;
  uint64_t at = start;
  for (std::span<const uint8_t> bytes : {first, second}) {
    if (bytes.empty()) continue;
    errno = 0;
    const long long n = platform::PwriteFull(fd_.get(), bytes.data(), bytes.size(), (long long)at);
    if (n != (long long)bytes.size()) {
      errno_ = errno != 0 ? errno : ENOSPC;
      // A record written in part would make every later one unreadable: the file is cut back to
      // the last whole record, and the writer goes on from there (should the cut fail too, the
      // part stays behind the end until the next record overwrites it).
      const int cut = ::ftruncate(fd_.get(), off_t(start));
      (void)cut;
      return DvrError::WriteFailed;
    }
    at += bytes.size();
  }
  offset_ = at;
  return DvrError::None;
}

DvrError DvrFileWriter::AppendRaw(std::span<const uint8_t> bytes) { return Append(bytes, {}); }

DvrError DvrFileWriter::AppendRecord(const DvrRecordHeader& header, std::span<const uint8_t> payload,
                                     uint64_t* recordOffset) {
  if (!fd_) return DvrError::NotOpen;
  DvrRecordHeader h = header;
  h.v2 = isV2();
  const uint64_t limit = h.v2 ? kMaxRecordPayload : std::numeric_limits<uint16_t>::max();
  if (payload.size() > limit) return DvrError::PayloadTooLong;
  h.length = uint32_t(payload.size());
  uint8_t head[kDvrRecordHeaderV2Size];
  h.Encode(head);
  if (recordOffset) *recordOffset = offset_;
  return Append({head, h.headerSize()}, payload);
}

bool DvrFileWriter::AddIndexEntry(uint64_t offset, uint32_t time) {
  if (indexFull() || offset > kMaxIndexedOffset) return false;
  index_.entries[indexCount_++] = DvrIndexEntry{uint32_t(offset), time};
  return true;
}

DvrError DvrFileWriter::WriteHeadAndIndex() {
  if (!fd_) return DvrError::NotOpen;
  std::vector<uint8_t> block(kDvrFileHeaderSize + index_.byteSize());
  header_.Encode(block.data());
  index_.Encode(block.data() + kDvrFileHeaderSize);
  errno = 0;
  long long n = platform::PwriteFull(fd_.get(), block.data(), block.size(), 0);
  if (n == (long long)block.size()) return DvrError::None;
  if (errno == 0) errno = ENOSPC;
  return Failed(DvrError::WriteFailed);
}

DvrError DvrFileWriter::Finalise() {
  if (!fd_) return DvrError::NotOpen;
  header_.finalised = 1;
  DvrError e = WriteHeadAndIndex();
  if (!fd_.reset() && e == DvrError::None) e = Failed(DvrError::WriteFailed);
  return e;
}

}  // namespace dvr
