/*
 * Measures a record from the length field in its header and splits buffered stream bytes into
 * owned records. Feed appends bytes behind a read position. Next measures the record at that
 * position and moves the position past each whole record. Once a length exceeds the cap, the
 * splitter stays corrupt and ignores all later input.
 */
#include "recording/record_splitter.h"

#include "platform/little_endian.h"

namespace dvr {

RecordExtent MeasureRecord(std::span<const uint8_t> bytes, bool v2, uint32_t maxPayload) {
  RecordExtent e;
  e.headerSize = v2 ? kDvrRecordHeaderV2Size : kDvrRecordHeaderV1Size;
  if (bytes.size() < e.headerSize) return e;
  // V2 headers hold the length as 32 bits at byte 4; V1 headers hold it as 16 bits at byte 2.
  e.payloadLength = v2 ? LoadU32Le(bytes.data() + 4) : LoadU16Le(bytes.data() + 2);
  e.total = e.headerSize + size_t(e.payloadLength);
  // The cap is checked before completeness, so an oversized length is reported as Corrupt even
  // before its payload has arrived.
  if (e.payloadLength > maxPayload)
    e.status = RecordExtentStatus::Corrupt;
  else if (bytes.size() >= e.total)
    e.status = RecordExtentStatus::Whole;
  return e;
}

void RecordStreamSplitter::Feed(std::span<const uint8_t> bytes) {
  if (corrupt_) return;
  // Drop what was handed out before growing the buffer.
  if (start_ > 0 && start_ >= buf_.size() / 2) {
    buf_.erase(buf_.begin(), buf_.begin() + std::ptrdiff_t(start_));
    start_ = 0;
  }
  buf_.insert(buf_.end(), bytes.begin(), bytes.end());
}

std::optional<StreamRecord> RecordStreamSplitter::Next() {
  if (corrupt_) return std::nullopt;
  std::span<const uint8_t> rest(buf_.data() + start_, buf_.size() - start_);
  RecordExtent e = MeasureRecord(rest, v2_, max_);
  if (e.status == RecordExtentStatus::Corrupt) {
    corrupt_ = true;
    return std::nullopt;
  }
  if (e.status != RecordExtentStatus::Whole) return std::nullopt;
  StreamRecord r;
  r.header = DvrRecordHeader::Decode(rest.data(), v2_);
  r.payload.assign(rest.begin() + std::ptrdiff_t(e.headerSize), rest.begin() + std::ptrdiff_t(e.total));
  start_ += e.total;
  return r;
}

}  // namespace dvr
