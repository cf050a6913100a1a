// The recording layout shared by every reader and writer of .dvr files and by the recorder's
// stream and file ports: a 28-byte DvrFileHeader, a key-frame DvrIndexTable (files only), then
// records, each a record header followed by its payload. All numbers are little-endian.
//
// Each type decodes from and encodes to its exact bytes with explicit loads and stores; fields
// the system does not interpret are kept so that a re-encoded head or record is byte-identical.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace dvr {

// Selects the index size, the record-header layout and (in the readers) the decoder.
// Any value is legal in a file; only these two have a meaning of their own.
enum DvrFormatTag : uint32_t {
  FORMAT_TAG_V2 = 1234,       // 16,000-entry index, DvrRecordHeaderV2 (H.264 or MPEG-4 Part 2 by size)
  FORMAT_TAG_COMPACT = 4321,  // 1,000-entry index, DvrRecordHeaderV1, compact stream decoder
};

// Record type of a DvrRecordHeaderV2 (bits 0-3 of byte 0).
enum DvrRecordType : uint8_t {
  RECORD_VIDEO = 0,      // video in files; the main stream on a live stream
  RECORD_AUDIO = 1,
  RECORD_SUB_VIDEO = 2,  // the sub stream on a live stream, and in recordings that keep both streams
};

inline constexpr uint8_t RECORD_NOT_KEY = 0x80;  // V2 byte 0 bit 7: not a key frame

inline constexpr size_t kDvrFileHeaderSize = 28;
inline constexpr size_t kDvrIndexEntrySize = 8;
inline constexpr size_t kDvrIndexEntriesV2 = 16000;
inline constexpr size_t kDvrIndexEntriesV1 = 1000;
inline constexpr size_t kDvrRecordHeaderV2Size = 16;
inline constexpr size_t kDvrRecordHeaderV1Size = 12;
inline constexpr size_t kDvrAudioBlockSize = 512;  // one DvrAudioBlock
inline constexpr size_t kLiveAudioBlocks = 6;      // blocks in one live-stream audio record

// No real picture comes near this; a longer record is corrupt and is never allocated.
inline constexpr uint32_t kMaxRecordPayload = 8u * 1024 * 1024;

// Index entries hold 32-bit offsets: a record that begins above this cannot be indexed.
inline constexpr uint64_t kMaxIndexedOffset = 0xFFFFFFFFu;

// Layout chosen by a format tag.
constexpr bool IsV2Layout(uint32_t tag) { return tag == FORMAT_TAG_V2; }
constexpr size_t IndexEntryCount(uint32_t tag) { return IsV2Layout(tag) ? kDvrIndexEntriesV2 : kDvrIndexEntriesV1; }
constexpr size_t RecordHeaderSize(uint32_t tag) {
  return IsV2Layout(tag) ? kDvrRecordHeaderV2Size : kDvrRecordHeaderV1Size;
}
// Offset of the first record in a file: 128,028 for FORMAT_TAG_V2, else 8,028.
constexpr uint32_t FirstRecordOffset(uint32_t tag) {
  return uint32_t(kDvrFileHeaderSize + IndexEntryCount(tag) * kDvrIndexEntrySize);
}

// The 28-byte head at offset 0 of every recording and every recorder stream.
struct DvrFileHeader {
  uint8_t recorderByte0 = 0;    // +0 carried unchanged
  uint8_t finalised = 0;        // +1 set to 1 when a writer closes the file
  uint8_t recorderByte2 = 0;    // +2 carried unchanged
  uint8_t mainStream1080 = 0;   // +3 live: the channel's main stream is 1920 x 1080
  uint32_t recorderWord4 = 0;   // +4 carried unchanged
  uint32_t width = 0;           // +8 picture width (two-stream recordings: the sub stream)
  uint32_t height = 0;          // +12
  uint32_t streamId = 0;        // +16 echoed in stream switch requests
  uint32_t duration = 0;        // +20 milliseconds: time of the last record written
  uint32_t tag = 0;             // +24 DvrFormatTag

  bool isV2() const { return IsV2Layout(tag); }

  // `bytes` holds kDvrFileHeaderSize bytes.
  static DvrFileHeader Decode(const uint8_t* bytes);
  void Encode(uint8_t* bytes) const;
  std::array<uint8_t, kDvrFileHeaderSize> Bytes() const;

  friend bool operator==(const DvrFileHeader&, const DvrFileHeader&) = default;
};

// One key-frame index entry: where a record header starts and that record's time.
struct DvrIndexEntry {
  uint32_t offset = 0;  // file offset of a record header
  uint32_t time = 0;    // the record's time field, ms

  bool isZero() const { return offset == 0 && time == 0; }
  friend bool operator==(const DvrIndexEntry&, const DvrIndexEntry&) = default;
};

// The key-frame index that follows the head in a file: 16,000 or 1,000 entries by tag.
// Entries are filled from the first; those after the last written one are zero.
struct DvrIndexTable {
  std::vector<DvrIndexEntry> entries;

  // A zeroed table of the size the tag selects.
  static DvrIndexTable ForTag(uint32_t tag);
  // `bytes` holds entryCount * 8 bytes.
  static DvrIndexTable Decode(const uint8_t* bytes, size_t entryCount);
  void Encode(uint8_t* bytes) const;  // entries.size() * 8 bytes
  size_t byteSize() const { return entries.size() * kDvrIndexEntrySize; }
  // Entries up to and including the last non-zero one.
  size_t UsedCount() const;
};

// DvrRecordHeaderV2: 16 bytes, the record header of FORMAT_TAG_V2 files and streams.
struct DvrRecordHeaderV2 {
  uint8_t flags = 0;     // +0 bits 0-3 DvrRecordType, 4-6 carried unchanged, 7 RECORD_NOT_KEY
  uint8_t alarm = 0;     // +1 non-zero: recorded under alarm
  uint16_t unused = 0;   // +2 carried unchanged
  uint32_t length = 0;   // +4 payload bytes
  uint32_t time = 0;     // +8 files: ms; live stream: units of 10 ms
  uint32_t dateTime = 0; // +12 PackedDateTime

  DvrRecordType type() const { return DvrRecordType(flags & 0x0F); }
  void setType(DvrRecordType t) { flags = uint8_t((flags & 0xF0) | (t & 0x0F)); }
  bool isKey() const { return (flags & RECORD_NOT_KEY) == 0; }

  static DvrRecordHeaderV2 Decode(const uint8_t* bytes);  // 16 bytes
  void Encode(uint8_t* bytes) const;
  friend bool operator==(const DvrRecordHeaderV2&, const DvrRecordHeaderV2&) = default;
};

// DvrRecordHeaderV1: 12 bytes, the record header of every other tag.
struct DvrRecordHeaderV1 {
  uint8_t flags = 0;     // +0 bit 0 audio; bits 4-7 non-zero: not a key frame
  uint8_t unused = 0;    // +1 carried unchanged
  uint16_t length = 0;   // +2 payload bytes
  uint32_t time = 0;     // +4 ms
  uint32_t dateTime = 0; // +8 PackedDateTime

  bool isAudio() const { return (flags & 0x01) != 0; }
  // Byte 0 below 16; audio records (byte 0 = 1) count as key records too.
  bool isKey() const { return flags < 16; }

  static DvrRecordHeaderV1 Decode(const uint8_t* bytes);  // 12 bytes
  void Encode(uint8_t* bytes) const;
  friend bool operator==(const DvrRecordHeaderV1&, const DvrRecordHeaderV1&) = default;
};

// A record header of either layout, for code that handles both (readers, tools, the converter).
// Converting to and from the exact layouts loses nothing of the layout it came from.
struct DvrRecordHeader {
  bool v2 = false;
  uint8_t flags = 0;      // byte 0 as stored
  uint8_t alarm = 0;      // V2 only (V1: the unused byte 1)
  uint16_t spare = 0;     // V2 bytes 2-3 (V1: 0)
  uint32_t length = 0;
  uint32_t time = 0;
  uint32_t dateTime = 0;  // PackedDateTime

  static DvrRecordHeader From(const DvrRecordHeaderV2& h);
  static DvrRecordHeader From(const DvrRecordHeaderV1& h);
  DvrRecordHeaderV2 ToV2() const;
  DvrRecordHeaderV1 ToV1() const;  // length is cut to 16 bits; writers check it first

  // V2: bits 0-3; V1: RECORD_AUDIO when bit 0 is set, else RECORD_VIDEO.
  DvrRecordType type() const;
  bool isAudio() const { return type() == RECORD_AUDIO; }
  // V2: bit 7 clear; V1: byte 0 below 16 (audio included).
  bool isKey() const { return v2 ? (flags & RECORD_NOT_KEY) == 0 : flags < 16; }
  size_t headerSize() const { return v2 ? kDvrRecordHeaderV2Size : kDvrRecordHeaderV1Size; }

  // `bytes` holds headerSize() bytes of the given layout.
  static DvrRecordHeader Decode(const uint8_t* bytes, bool v2);
  void Encode(uint8_t* bytes) const;
  friend bool operator==(const DvrRecordHeader&, const DvrRecordHeader&) = default;
};

// DvrAudioBlock: 512 bytes of 4-bit G.721 codes, low nibble first: 1,024 samples of
// 16-bit mono PCM at 8,000 Hz. The payload of one audio record in a file.
struct DvrAudioBlock {
  static constexpr size_t kSamples = kDvrAudioBlockSize * 2;
  std::array<uint8_t, kDvrAudioBlockSize> bytes{};

  uint8_t Code(size_t sample) const {
    uint8_t b = bytes[sample / 2];
    return (sample & 1) ? uint8_t(b >> 4) : uint8_t(b & 0x0F);
  }
  void SetCode(size_t sample, uint8_t code) {
    uint8_t& b = bytes[sample / 2];
    b = (sample & 1) ? uint8_t((b & 0x0F) | (code << 4)) : uint8_t((b & 0xF0) | (code & 0x0F));
  }
};

}  // namespace dvr
