/*
 * Encodes and parses the recorder's control-port replies. Each single-message Parse first uses
 * Framed to require the type, a length field equal to the bytes given, and the fixed part. It then
 * reads fields at fixed offsets after the 8-byte header and clamps counts to the layout's maxima.
 * Encoders start from a zeroed message, so unwritten fields and the tails of texts are zero.
 * RecordingIndexReply instead walks several headed blocks placed back to back in one buffer.
 */
#include "viewer/protocol/replies.h"

#include <algorithm>

#include "platform/little_endian.h"
#include "viewer/protocol/control_header.h"
#include "viewer/protocol/message_fields.h"

namespace dvr {

using message_fields::BoundedText;
using message_fields::Framed;
using message_fields::PutText;

namespace {

// The sub byte of every reply built here is 0.
Bytes Message(uint8_t type, uint16_t param, size_t bodySize) { return message_fields::NewMessage(type, 0, param, bodySize); }

// The names follow the header and the rows, cols and result bytes at 8, 9 and 10.
constexpr size_t kLoginNamesOffset = 11;
// The size is the header, the device information block, and one 4-byte state per output: 8 + 2116
// + 64.
constexpr size_t kDeviceInfoReplySize = kControlHeaderSize + kDeviceInfoSize + 4 * kMaxOutputs;  // 2188

}  // namespace

bool LoginReply::CameraExists(int n) const {
  // n is checked against the names kept, so it is at most 36 even when rows x cols is larger.
  if (n < 1 || n > CameraCount()) return false;
  // With mask 0b101, camera 2 is absent and cameras 1 and 3 exist; camera 33 or higher always
  // exists.
  if (!channelMask || n > 32) return true;
  return (*channelMask >> (n - 1)) & 1u;
}

Bytes LoginReply::Encode() const {
  const size_t names = cameraNames.size();
  // The body is 3 bytes, then 36 bytes per name, then the marker byte plus 4 mask bytes when a
  // mask is present.
  Bytes out = Message(MSG_LOGIN, 0, 3 + names * kCameraNameSize + (channelMask ? 5 : 0));
  out[8] = rows;
  out[9] = cols;
  out[10] = result;
  for (size_t i = 0; i < names; ++i) PutText(out.data() + kLoginNamesOffset + i * kCameraNameSize, cameraNames[i], kCameraNameSize);
  if (channelMask) {
    // Parse looks for the marker after rows x cols names, so an encoded mask is found again only
    // when cameraNames holds rows x cols names.
    size_t at = kLoginNamesOffset + names * kCameraNameSize;
    out[at] = kChannelMaskMarker;
    StoreU32Le(out.data() + at + 1, *channelMask);
  }
  return out;
}

std::optional<LoginReply> LoginReply::Parse(std::span<const uint8_t> message) {
  if (!Framed(message, MSG_LOGIN, kLoginNamesOffset)) return std::nullopt;
  LoginReply r;
  r.rows = message[8];
  r.cols = message[9];
  r.result = message[10];
  // A refused reply needs only its 11 bytes; no names or mask are read.
  if (!r.Accepted()) return r;
  // With rows 6 and cols 7, 42 cameras are announced and 36 kept, so at least 11 + 36*36 = 1307
  // bytes are required.
  const size_t announced = size_t(r.rows) * r.cols;
  const size_t count = std::min<size_t>(announced, kMaxCameras);
  if (message.size() < kLoginNamesOffset + count * kCameraNameSize) return std::nullopt;
  for (size_t i = 0; i < count; ++i)
    r.cameraNames.push_back(BoundedText(message.data() + kLoginNamesOffset + i * kCameraNameSize, kCameraNameSize));
  // The mask marker follows every announced name, also those past the 36 we keep.
  const size_t at = kLoginNamesOffset + announced * kCameraNameSize;
  if (at + 5 <= message.size() && message[at] == kChannelMaskMarker) r.channelMask = LoadU32Le(message.data() + at + 1);
  return r;
}

Bytes PresetNamesReply::Encode() const {
  Bytes out = Message(MSG_PRESET_NAMES, channel, kPresetNamesSize);
  for (int i = 0; i < kPresetsPerChannel; ++i) PutText(out.data() + 8 + i * kPresetNameSize, names[i], kPresetNameSize);
  return out;
}

std::optional<PresetNamesReply> PresetNamesReply::Parse(std::span<const uint8_t> message) {
  auto h = Framed(message, MSG_PRESET_NAMES, kControlHeaderSize + kPresetNamesSize);
  if (!h || h->param >= kMaxCameras) return std::nullopt;
  PresetNamesReply r;
  r.channel = h->param;
  for (int i = 0; i < kPresetsPerChannel; ++i) r.names[i] = BoundedText(message.data() + 8 + i * kPresetNameSize, kPresetNameSize);
  return r;
}

Bytes RecordingIndexReply::EncodeBlock(const RecordingIndexBlock& block) {
  Bytes out(kControlHeaderSize, 0);
  // The drive starts at 'C' as in Parse, so entries on C write no letter; for drives C, D, D, C, a
  // letter is written before the second and the fourth entry.
  char drive = 'C';
  for (const RecordingIndexEntry& e : block.entries) {
    if (e.drive != drive) {
      drive = e.drive;
      out.push_back(static_cast<uint8_t>(drive));
    }
    uint8_t entry[8] = {e.hour, e.minute, e.second, e.kind, 0, 0, 0, 0};
    StoreU32Le(entry + 4, e.lengthSeconds);
    out.insert(out.end(), entry, entry + 8);
  }
  // The header is stored last, once the block's full size is known.
  ControlMessageHeader{MSG_RECORDING_INDEX, 0, block.camera, static_cast<uint32_t>(out.size())}.Store(out.data());
  return out;
}

std::optional<RecordingIndexReply> RecordingIndexReply::Parse(std::span<const uint8_t> buffer) {
  RecordingIndexReply r;
  size_t at = 0;
  while (buffer.size() - at >= kControlHeaderSize) {
    auto h = ControlMessageHeader::Load(buffer.subspan(at));
    // A length below 8 would not advance at, and the walk would never end.
    if (h->type != MSG_RECORDING_INDEX || h->length < kControlHeaderSize || h->length > buffer.size() - at) break;
    RecordingIndexBlock block;
    block.camera = h->param;
    const uint8_t* p = buffer.data() + at + kControlHeaderSize;
    const uint8_t* end = buffer.data() + at + h->length;
    char drive = 'C';
    while (p < end) {
      // At an entry boundary, a byte in 'C'..'Z' is taken as a drive letter for the entries that
      // follow it.
      if (*p >= 'C' && *p <= 'Z') {
        drive = static_cast<char>(*p++);
        continue;
      }
      // Trailing bytes fewer than one 8-byte entry are skipped, and the block still counts.
      if (end - p < 8) break;
      block.entries.push_back({p[0], p[1], p[2], p[3], LoadU32Le(p + 4), drive});
      p += 8;
    }
    r.blocks.push_back(std::move(block));
    at += h->length;
  }
  if (r.blocks.empty()) return std::nullopt;
  return r;
}

Bytes DayMaskReply::Encode() const {
  // The body holds three 32-bit masks for the previous, current and next month, 12 bytes in all.
  Bytes out = Message(MSG_DAY_MASK, 0, 12);
  for (int i = 0; i < 3; ++i) StoreU32Le(out.data() + 8 + 4 * i, masks[i]);
  return out;
}

std::optional<DayMaskReply> DayMaskReply::Parse(std::span<const uint8_t> message) {
  if (!Framed(message, MSG_DAY_MASK, kControlHeaderSize + 12)) return std::nullopt;
  DayMaskReply r;
  for (int i = 0; i < 3; ++i) r.masks[i] = LoadU32Le(message.data() + 8 + 4 * i);
  return r;
}

Bytes DeviceInfoReply::Encode() const {
  Bytes out = Message(MSG_DEVICE_INFO, 0, kDeviceInfoReplySize - kControlHeaderSize);
  // The count is clamped so the names and the states fit the fixed layout.
  const uint32_t count = std::min<uint32_t>(outputCount, kMaxOutputs);
  StoreU32Le(out.data() + 8, count);
  for (uint32_t i = 0; i < count && i < outputNames.size(); ++i)
    PutText(out.data() + 8 + kOutputNamesOffset + i * kOutputNameSize, outputNames[i], kOutputNameSize - 1);
  for (int i = 0; i < kMaxOutputs; ++i) StoreU32Le(out.data() + 8 + kDeviceInfoSize + 4 * i, outputStates[i]);
  return out;
}

std::optional<DeviceInfoReply> DeviceInfoReply::Parse(std::span<const uint8_t> message) {
  if (!Framed(message, MSG_DEVICE_INFO, kDeviceInfoReplySize)) return std::nullopt;
  DeviceInfoReply r;
  // Clamping to 16 keeps the last name ending at byte 8 + 1028 + 16*64 = 2060, inside the 2188
  // bytes checked.
  r.outputCount = std::min<uint32_t>(LoadU32Le(message.data() + 8), kMaxOutputs);
  for (uint32_t i = 0; i < r.outputCount; ++i)
    r.outputNames.push_back(BoundedText(message.data() + 8 + kOutputNamesOffset + i * kOutputNameSize, kOutputNameSize));
  for (int i = 0; i < kMaxOutputs; ++i) r.outputStates[i] = LoadU32Le(message.data() + 8 + kDeviceInfoSize + 4 * i);
  return r;
}

}  // namespace dvr
