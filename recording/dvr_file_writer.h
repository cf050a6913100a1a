// Writing a recording file: create it with its head and a zeroed index, append records, fill
// index entries, keep the duration current, and finalise (byte 1 of the head set to 1, head and
// whole index rewritten at offset 0). Each writer of the system (live recording, recording of
// remote playback, clips, the fixtures) decides which records it indexes and when the duration
// moves; this class only keeps the file consistent with those decisions.
//
// Not thread-safe: callers that write from one thread and finalise from another hold their own
// lock around every call. A writer left open is finalised by its destructor, so no recorded
// data is lost when its owner goes away.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "platform/unique_fd.h"
#include "recording/dvr_error.h"
#include "recording/dvr_format.h"

namespace dvr {

class DvrFileWriter {
 public:
  enum class CreateMode {
    New,      // fail with AlreadyExists when a file of that name exists (live and remote recording)
    Replace,  // truncate an existing regular file (fixtures); a link at the name is refused
  };

  DvrFileWriter() = default;
  DvrFileWriter(DvrFileWriter&&) noexcept = default;
  DvrFileWriter& operator=(DvrFileWriter&& o) noexcept;
  ~DvrFileWriter();

  // Creates the file and writes `head` followed by the zeroed index of its tag's layout
  // (128,028 or 8,028 bytes). The head's finalised byte is written as 0. When the head and index
  // cannot be written whole (a full disk) the file is removed again.
  DvrError Create(const std::filesystem::path& path, const DvrFileHeader& head, CreateMode mode = CreateMode::New);
  bool isOpen() const { return bool(fd_); }

  // Appends one record. The header's length field is set from the payload and its layout from
  // the file's tag. `recordOffset` receives where the header went (for the index); records may
  // go past 4 GiB (readers walk files in 64 bits), only the index cannot point there.
  // A record is written whole or not at all: after a failed write (a full disk) the file ends
  // with its last whole record, and the writer can go on appending or finalise.
  DvrError AppendRecord(const DvrRecordHeader& header, std::span<const uint8_t> payload,
                        uint64_t* recordOffset = nullptr);
  // Appends bytes as they are (a record already encoded by the caller), whole or not at all.
  DvrError AppendRaw(std::span<const uint8_t> bytes);

  // Fills the next index entry; false (nothing stored) when the index is full or the offset is
  // beyond what an entry holds (kMaxIndexedOffset): an entry cut to 32 bits would send a seek
  // into the middle of another record.
  bool AddIndexEntry(uint64_t offset, uint32_t time);
  size_t indexCount() const { return indexCount_; }
  bool indexFull() const { return indexCount_ >= index_.entries.size(); }

  void SetDuration(uint32_t ms) { header_.duration = ms; }
  DvrFileHeader& header() { return header_; }
  const DvrFileHeader& header() const { return header_; }
  const DvrIndexTable& index() const { return index_; }
  bool isV2() const { return header_.isV2(); }
  // Offset at which the next record goes (bytes actually written so far).
  uint64_t offset() const { return offset_; }

  // Rewrites head and index in place without closing (e.g. to checkpoint a long recording).
  DvrError WriteHeadAndIndex();
  // Sets the finalised flag, rewrites head and index and closes the file.
  DvrError Finalise();

  // `e`, a result of this writer's last failed call, as the user should read it: the system's
  // reason when there was one ("no space left on the device", "permission denied").
  std::string ErrorText(DvrError e) const;

 private:
  // Writes `first` then `second` at the end; on a failure the file is cut back to where it ended.
  DvrError Append(std::span<const uint8_t> first, std::span<const uint8_t> second);

  // Keeps errno of a failed system call for ErrorText; returns `e`.
  DvrError Failed(DvrError e);

  platform::UniqueFd fd_;
  int errno_ = 0;  // of the last failure, 0 when it had no system reason
  DvrFileHeader header_;
  DvrIndexTable index_;
  size_t indexCount_ = 0;
  uint64_t offset_ = 0;
};

}  // namespace dvr
