// Cutting a byte stream into whole records. The recorder's stream and file ports send a
// DvrFileHeader followed directly by records (no index); receivers get them in arbitrary
// pieces. MeasureRecord looks at the bytes gathered so far and says whether a whole record
// is there, so a receiver can cut records in place in its own buffers; RecordStreamSplitter
// does the buffering for callers that want owned records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "recording/dvr_format.h"

namespace dvr {

enum class RecordExtentStatus {
  NeedMore,  // the header or the payload is not complete yet
  Whole,     // `total` bytes at the start form one record
  Corrupt,   // the length field exceeds the cap: the stream cannot be trusted any more
};

struct RecordExtent {
  RecordExtentStatus status = RecordExtentStatus::NeedMore;
  size_t headerSize = 0;
  uint32_t payloadLength = 0;  // valid once the header is complete
  size_t total = 0;            // headerSize + payloadLength
};

// Examines the record at the start of `bytes` (V2 = 16-byte headers, else 12-byte ones).
RecordExtent MeasureRecord(std::span<const uint8_t> bytes, bool v2, uint32_t maxPayload = kMaxRecordPayload);

// One record cut from a stream: its header and payload bytes.
struct StreamRecord {
  DvrRecordHeader header;
  std::vector<uint8_t> payload;
};

// Buffers stream bytes after the head and hands out whole records in order.
class RecordStreamSplitter {
 public:
  explicit RecordStreamSplitter(bool v2, uint32_t maxPayload = kMaxRecordPayload) : v2_(v2), max_(maxPayload) {}

  void Feed(std::span<const uint8_t> bytes);
  // The next whole record, or nothing when more bytes are needed or the stream is corrupt.
  std::optional<StreamRecord> Next();
  bool corrupt() const { return corrupt_; }
  size_t buffered() const { return buf_.size() - start_; }

 private:
  bool v2_;
  uint32_t max_;
  bool corrupt_ = false;
  std::vector<uint8_t> buf_;
  size_t start_ = 0;
};

}  // namespace dvr
