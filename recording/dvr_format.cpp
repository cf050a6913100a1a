/*
 * Converts the file head, the index table and both record-header layouts to and from their exact
 * little-endian bytes, one field at a time at fixed offsets. DvrRecordHeader bridges the two
 * record layouts: Decode chooses the V2 or V1 decoder by its flag, and From lifts the result into
 * the common form. Encode goes back through ToV2 or ToV1. Callers pass buffers that hold the
 * layout's full size.
 */
#include "recording/dvr_format.h"

#include "platform/little_endian.h"

namespace dvr {

DvrFileHeader DvrFileHeader::Decode(const uint8_t* p) {
  DvrFileHeader h;
  // Bytes 0 and 2 and the word at 4 are not read by the system; they are stored so that Encode
  // writes back identical bytes.
  h.recorderByte0 = p[0];
  h.finalised = p[1];
  h.recorderByte2 = p[2];
  h.mainStream1080 = p[3];
  h.recorderWord4 = LoadU32Le(p + 4);
  h.width = LoadU32Le(p + 8);
  h.height = LoadU32Le(p + 12);
  h.streamId = LoadU32Le(p + 16);
  h.duration = LoadU32Le(p + 20);
  h.tag = LoadU32Le(p + 24);
  return h;
}

void DvrFileHeader::Encode(uint8_t* p) const {
  p[0] = recorderByte0;
  p[1] = finalised;
  p[2] = recorderByte2;
  p[3] = mainStream1080;
  StoreU32Le(p + 4, recorderWord4);
  StoreU32Le(p + 8, width);
  StoreU32Le(p + 12, height);
  StoreU32Le(p + 16, streamId);
  StoreU32Le(p + 20, duration);
  StoreU32Le(p + 24, tag);
}

std::array<uint8_t, kDvrFileHeaderSize> DvrFileHeader::Bytes() const {
  std::array<uint8_t, kDvrFileHeaderSize> b{};
  Encode(b.data());
  return b;
}

DvrIndexTable DvrIndexTable::ForTag(uint32_t tag) {
  DvrIndexTable t;
  t.entries.resize(IndexEntryCount(tag));
  return t;
}

// n is not checked against anything. For a FORMAT_TAG_V2 file, 16,000 entries read 128,000 bytes.
DvrIndexTable DvrIndexTable::Decode(const uint8_t* p, size_t n) {
  DvrIndexTable t;
  t.entries.resize(n);
  for (size_t i = 0; i < n; ++i) {
    t.entries[i].offset = LoadU32Le(p + i * kDvrIndexEntrySize);
    t.entries[i].time = LoadU32Le(p + i * kDvrIndexEntrySize + 4);
  }
  return t;
}

void DvrIndexTable::Encode(uint8_t* p) const {
  for (size_t i = 0; i < entries.size(); ++i) {
    StoreU32Le(p + i * kDvrIndexEntrySize, entries[i].offset);
    StoreU32Le(p + i * kDvrIndexEntrySize + 4, entries[i].time);
  }
}

size_t DvrIndexTable::UsedCount() const {
  // Walks back over trailing all-zero entries. With {A, 0, B, 0, 0} it returns 3, so a zero entry
  // between filled ones still counts.
  size_t n = entries.size();
  while (n > 0 && entries[n - 1].isZero()) --n;
  return n;
}

DvrRecordHeaderV2 DvrRecordHeaderV2::Decode(const uint8_t* p) {
  DvrRecordHeaderV2 h;
  h.flags = p[0];
  h.alarm = p[1];
  h.unused = LoadU16Le(p + 2);
  h.length = LoadU32Le(p + 4);
  h.time = LoadU32Le(p + 8);
  h.dateTime = LoadU32Le(p + 12);
  return h;
}

void DvrRecordHeaderV2::Encode(uint8_t* p) const {
  p[0] = flags;
  p[1] = alarm;
  StoreU16Le(p + 2, unused);
  StoreU32Le(p + 4, length);
  StoreU32Le(p + 8, time);
  StoreU32Le(p + 12, dateTime);
}

DvrRecordHeaderV1 DvrRecordHeaderV1::Decode(const uint8_t* p) {
  DvrRecordHeaderV1 h;
  h.flags = p[0];
  h.unused = p[1];
  h.length = LoadU16Le(p + 2);
  h.time = LoadU32Le(p + 4);
  h.dateTime = LoadU32Le(p + 8);
  return h;
}

void DvrRecordHeaderV1::Encode(uint8_t* p) const {
  p[0] = flags;
  p[1] = unused;
  StoreU16Le(p + 2, length);
  StoreU32Le(p + 4, time);
  StoreU32Le(p + 8, dateTime);
}

DvrRecordHeader DvrRecordHeader::From(const DvrRecordHeaderV2& h) {
  return DvrRecordHeader{true, h.flags, h.alarm, h.unused, h.length, h.time, h.dateTime};
}

DvrRecordHeader DvrRecordHeader::From(const DvrRecordHeaderV1& h) {
  // V1 byte 1 goes into alarm and spare becomes 0, so ToV1 puts that byte back unchanged.
  return DvrRecordHeader{false, h.flags, h.unused, 0, h.length, h.time, h.dateTime};
}

DvrRecordHeaderV2 DvrRecordHeader::ToV2() const {
  return DvrRecordHeaderV2{flags, alarm, spare, length, time, dateTime};
}

DvrRecordHeaderV1 DvrRecordHeader::ToV1() const {
  // Only the low 16 bits of length are kept: 70,000 would be stored as 4,464.
  return DvrRecordHeaderV1{flags, alarm, uint16_t(length), time, dateTime};
}

DvrRecordType DvrRecordHeader::type() const {
  // With flags 0x82 the type is RECORD_SUB_VIDEO, and bit 7 separately marks the record as not
  // key.
  if (v2) return DvrRecordType(flags & 0x0F);
  // V1 has only the audio bit, so flags 0x10 gives RECORD_VIDEO.
  return (flags & 0x01) ? RECORD_AUDIO : RECORD_VIDEO;
}

DvrRecordHeader DvrRecordHeader::Decode(const uint8_t* bytes, bool isV2) {
  return isV2 ? From(DvrRecordHeaderV2::Decode(bytes)) : From(DvrRecordHeaderV1::Decode(bytes));
}

void DvrRecordHeader::Encode(uint8_t* bytes) const {
  if (v2)
    ToV2().Encode(bytes);
  else
    ToV1().Encode(bytes);
}

}  // namespace dvr
