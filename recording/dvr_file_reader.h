// Reading a recording file: its head and index, then its records in file order.
// One reader serves the viewer's local player, the local player and the converter, so that
// each of them treats damage the same way: a file shorter than its head and index is not a
// recording; a record that runs past the end ends reading; a record longer than any real
// picture (kMaxRecordPayload) is corrupt and is never allocated.
//
// Not thread-safe: one thread reads; a seek from another thread must be handed to that thread
// (call SetPosition between records).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/unique_fd.h"
#include "recording/dvr_error.h"
#include "recording/dvr_format.h"

namespace dvr {

// How much payload an audio record has. The players take one DvrAudioBlock whatever the length
// field says; the converter and the tools follow the length field.
enum class AudioPayloadRule { LengthField, OneBlock };

// One record read from a file.
struct DvrRecordRead {
  uint64_t offset = 0;  // file offset of the record header
  DvrRecordHeader header;
};

// Opens an existing regular file for reading. What is not one (a folder, a FIFO, a device) is
// refused with NotAFile without waiting: the open does not block on a FIFO that has no writer.
DvrError OpenRecordingFile(const std::filesystem::path& path, platform::UniqueFd& out);

class DvrFileReader {
 public:
  // Opens the file and reads the head and the whole index (128,028 or 8,028 bytes).
  // NotARecording when the file is shorter than that, NotAFile for what is not a regular file
  // (OpenRecordingFile); the reader then stays closed.
  DvrError Open(const std::filesystem::path& path, AudioPayloadRule audio = AudioPayloadRule::LengthField);
  // Why the last Open failed, in one line ("cannot open file: permission denied", "not a recording: ...").
  std::string OpenFailureText(DvrError e) const;
  void Close();
  bool isOpen() const { return bool(fd_); }

  const DvrFileHeader& header() const { return header_; }
  const DvrIndexTable& index() const { return index_; }
  bool isV2() const { return header_.isV2(); }
  uint32_t firstRecordOffset() const { return FirstRecordOffset(header_.tag); }
  uint64_t position() const { return pos_; }
  uint64_t fileSize() const;  // current size (a file may still grow while it is read)

  // Moves to a record boundary (an index entry's offset, a remembered record offset).
  void SetPosition(uint64_t offset) { pos_ = offset; }

  // Reads the record header at the current position and checks the record is whole:
  // EndOfRecords at the exact end, TruncatedRecord when the header or payload runs past the
  // end, CorruptRecord above the cap. On success the position is at the payload.
  DvrError ReadRecordHeader(DvrRecordRead& out);
  // Bytes of payload the record has under the reader's audio rule.
  uint32_t PayloadSize(const DvrRecordHeader& h) const;
  // Reads (or skips) the payload of the header just read; the position moves to the next record.
  DvrError ReadPayload(const DvrRecordHeader& h, std::vector<uint8_t>& payload);
  DvrError SkipPayload(const DvrRecordHeader& h);
  // Header and payload together.
  DvrError ReadRecord(DvrRecordRead& out, std::vector<uint8_t>& payload);

  // The seek rule on this file's index: moves to the chosen entry and returns it, or returns
  // nothing and leaves the position (no entry qualifies).
  std::optional<DvrIndexEntry> SeekToSlider(uint32_t slider);
  std::optional<DvrIndexEntry> SeekToTime(uint32_t targetMs);
  // Past the damaged record at `offset`: moves to the index entry nearest after it (FindEntryAfter) and returns it,
  // or returns nothing and leaves the position.
  std::optional<DvrIndexEntry> SeekPastDamage(uint64_t offset);

 private:
  platform::UniqueFd fd_;
  AudioPayloadRule audio_ = AudioPayloadRule::LengthField;
  DvrFileHeader header_;
  DvrIndexTable index_;
  uint64_t pos_ = 0;
  int open_errno_ = 0;  // the system's reason when the last Open failed with OpenFailed
};

}  // namespace dvr
