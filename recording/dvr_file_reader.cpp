/*
 * Opens a recording, reads its fixed-size head and then the index entries whose count comes from
 * the head's tag, and walks the records through a single read offset, pos_. ReadRecordHeader has
 * to come before ReadPayload or SkipPayload: each one moves pos_ past what it consumed, so the
 * payload is read from where the header ended. A seek moves pos_ to an index entry's offset only
 * when an entry is found. Every failure comes back as a DvrError.
 */
#include "recording/dvr_file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "recording/seek.h"

namespace dvr {

// The non-blocking flag is cleared once the file is known to be a regular file, so that later
// reads block as usual.
DvrError OpenRecordingFile(const std::filesystem::path& path, platform::UniqueFd& out) {
  // Non-blocking: a FIFO would otherwise hold the open until some writer opens it.
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return DvrError::OpenFailed;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return DvrError::OpenFailed;
  if (!S_ISREG(st.st_mode)) return DvrError::NotAFile;
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return DvrError::OpenFailed;
  out = std::move(fd);
  return DvrError::None;
}

// Close runs first, and fd_ is set only after every check has passed, so a failed open leaves the
// reader closed.
DvrError DvrFileReader::Open(const std::filesystem::path& path, AudioPayloadRule audio) {
  Close();
  open_errno_ = 0;
  platform::UniqueFd fd;
  if (const DvrError e = OpenRecordingFile(path, fd); e != DvrError::None) {
    // The errno is kept only for OpenFailed, for use by OpenFailureText.
    if (e == DvrError::OpenFailed) open_errno_ = errno;
    return e;
  }

  uint8_t head[kDvrFileHeaderSize];
  long long n = platform::PreadFull(fd.get(), head, sizeof head, 0);
  if (n < 0) return DvrError::ReadFailed;
  // A short read means the file is smaller than its head, so it is reported as NotARecording
  // rather than as a read error.
  if (size_t(n) < sizeof head) return DvrError::NotARecording;
  DvrFileHeader h = DvrFileHeader::Decode(head);

  size_t entries = IndexEntryCount(h.tag);
  std::vector<uint8_t> raw(entries * kDvrIndexEntrySize);
  n = platform::PreadFull(fd.get(), raw.data(), raw.size(), kDvrFileHeaderSize);
  if (n < 0) return DvrError::ReadFailed;
  if (size_t(n) < raw.size()) return DvrError::NotARecording;

  fd_ = std::move(fd);
  audio_ = audio;
  header_ = h;
  index_ = DvrIndexTable::Decode(raw.data(), entries);
  // Records begin after the head and the index, at an offset that the tag decides.
  pos_ = FirstRecordOffset(h.tag);
  return DvrError::None;
}

std::string DvrFileReader::OpenFailureText(DvrError e) const {
  std::string text = DvrErrorText(e);
  if (e == DvrError::OpenFailed && open_errno_ != 0) {
    std::string reason = std::strerror(open_errno_);
    // The first letter is lower-cased so the reason reads on after the colon, as in "cannot open
    // file: no such file or directory".
    if (!reason.empty()) reason[0] = char(std::tolower(static_cast<unsigned char>(reason[0])));
    text += ": " + reason;
  }
  return text;
}

void DvrFileReader::Close() {
  fd_.reset();
  header_ = {};
  index_ = {};
  pos_ = 0;
}

uint64_t DvrFileReader::fileSize() const {
  struct stat st {};
  // Returns 0 when the reader is closed or fstat fails, so every record then fails the size check
  // as truncated.
  if (!fd_ || ::fstat(fd_.get(), &st) != 0) return 0;
  return uint64_t(st.st_size);
}

uint32_t DvrFileReader::PayloadSize(const DvrRecordHeader& h) const {
  // Under the OneBlock rule, an audio record's payload is one fixed block whatever its length
  // field says.
  if (audio_ == AudioPayloadRule::OneBlock && h.isAudio()) return uint32_t(kDvrAudioBlockSize);
  return h.length;
}

DvrError DvrFileReader::ReadRecordHeader(DvrRecordRead& out) {
  if (!fd_) return DvrError::NotOpen;
  const bool v2 = isV2();
  const size_t hs = v2 ? kDvrRecordHeaderV2Size : kDvrRecordHeaderV1Size;
  uint8_t raw[kDvrRecordHeaderV2Size];
  long long n = platform::PreadFull(fd_.get(), raw, hs, (long long)pos_);
  if (n < 0) return DvrError::ReadFailed;
  if (n == 0) return DvrError::EndOfRecords;
  if (size_t(n) < hs) return DvrError::TruncatedRecord;
  DvrRecordHeader h = DvrRecordHeader::Decode(raw, v2);
  uint32_t payload = PayloadSize(h);
  if (payload > kMaxRecordPayload) return DvrError::CorruptRecord;
  // pos_ moves only once the whole record fits inside the file, so on any error it still points at
  // the header.
  if (pos_ + hs + payload > fileSize()) return DvrError::TruncatedRecord;
  out.offset = pos_;
  out.header = h;
  // pos_ now points at the payload, and ReadPayload or SkipPayload must be called next.
  pos_ += hs;
  return DvrError::None;
}

DvrError DvrFileReader::ReadPayload(const DvrRecordHeader& h, std::vector<uint8_t>& payload) {
  if (!fd_) return DvrError::NotOpen;
  uint32_t size = PayloadSize(h);
  if (size > kMaxRecordPayload) return DvrError::CorruptRecord;
  payload.resize(size);
  long long n = platform::PreadFull(fd_.get(), payload.data(), size, (long long)pos_);
  if (n < 0) return DvrError::ReadFailed;
  if (size_t(n) < size) {
    // The bytes that were read are kept, and pos_ stays at the start of the payload.
    payload.resize(size_t(n));
    return DvrError::TruncatedRecord;
  }
  pos_ += size;
  return DvrError::None;
}

DvrError DvrFileReader::SkipPayload(const DvrRecordHeader& h) {
  if (!fd_) return DvrError::NotOpen;
  uint32_t size = PayloadSize(h);
  if (pos_ + size > fileSize()) return DvrError::TruncatedRecord;
  pos_ += size;
  return DvrError::None;
}

DvrError DvrFileReader::ReadRecord(DvrRecordRead& out, std::vector<uint8_t>& payload) {
  DvrError e = ReadRecordHeader(out);
  if (e != DvrError::None) return e;
  return ReadPayload(out.header, payload);
}

std::optional<DvrIndexEntry> DvrFileReader::SeekToSlider(uint32_t slider) {
  // Turns the slider value into a target time in milliseconds using the head's duration.
  return SeekToTime(SeekTargetMs(slider, header_.duration));
}

std::optional<DvrIndexEntry> DvrFileReader::SeekToTime(uint32_t targetMs) {
  auto e = FindSeekEntry(index_, targetMs, firstRecordOffset());
  // When no entry is found, for example with an empty index, the read position stays where it was.
  if (e) pos_ = e->offset;
  return e;
}

std::optional<DvrIndexEntry> DvrFileReader::SeekPastDamage(uint64_t offset) {
  // Finds the index entry that comes after a damaged record at `offset`, so reading can go on from
  // there.
  auto e = FindEntryAfter(index_, offset, firstRecordOffset());
  if (e) pos_ = e->offset;
  return e;
}

}  // namespace dvr
