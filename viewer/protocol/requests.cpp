/*
 * Builds the exact bytes of each viewer request and parses them back into structs. Control-port
 * messages get an 8-byte header from NewMessage (type, sub, param, body length) with the body
 * after it. Each Parse first calls message_fields::Framed with the expected type and the size the
 * message needs, and returns nullopt when that fails. Stream-port and file-port requests have no
 * control header: they are fixed-size zeroed buffers with little-endian fields at set offsets. The
 * date helpers produce and read the day texts that the recording requests carry.
 */
#include "viewer/protocol/requests.h"

#include "platform/little_endian.h"
#include "recording/recording_names.h"
#include "viewer/protocol/control_header.h"
#include "viewer/protocol/message_fields.h"

namespace dvr {

using message_fields::BoundedText;
using message_fields::NewMessage;
using message_fields::PutText;

namespace {

// The header's body length is the text size, and the text's bytes are copied right after the
// header with no terminating zero, so an empty text gives a header-only message.
Bytes TextMessage(uint8_t type, uint8_t sub, uint16_t param, const std::string& text) {
  Bytes out = NewMessage(type, sub, param, text.size());
  std::copy(text.begin(), text.end(), out.begin() + kControlHeaderSize);
  return out;
}

}  // namespace

CalendarDate LocalDateToday() {
  const CalendarTime now = LocalCalendarTimeNow();
  return {now.year, now.month, now.day};
}

// Reuses the recordings' day-folder naming, so the text sent matches the folder names the recorder
// stores under.
std::string DayText(const CalendarDate& date) { return DayFolderName(CalendarTime{date.year, date.month, date.day}); }

// For 2024-03-05 this gives "24-03-05" plus "-00", that is "24-03-05-00".
std::string RecordingDayText(const CalendarDate& date) { return DayText(date) + "-00"; }

std::optional<CalendarDate> ParseDayText(const std::string& text) {
  // Accepts exactly 8 characters, or 11 characters ending in "-00"; "24-03-05-01" is rejected
  // here.
  if (text.size() != 8 && !(text.size() == 11 && text.compare(8, 3, "-00") == 0)) return std::nullopt;
  // Returns -1 for a non-digit, and -1 then fails the range checks below for year, month and day
  // alike.
  auto two = [&](size_t at) -> int {
    char a = text[at], b = text[at + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9') return -1;
    return (a - '0') * 10 + (b - '0');
  };
  if (text[2] != '-' || text[5] != '-') return std::nullopt;
  int y = two(0), m = two(3), d = two(6);
  // The month must be 1..12 and the day 1..31, and the two-digit year is added to 2000, so
  // "24-03-05" yields 2024-03-05.
  if (y < 0 || m < 1 || m > 12 || d < 1 || d > 31) return std::nullopt;
  return CalendarDate{2000 + y, m, d};
}

Bytes LoginRequest::Encode() const {
  // The 16-byte body holds the user at offset 8 and the password at offset 16, each put into an
  // 8-byte field by PutText.
  Bytes out = NewMessage(MSG_LOGIN, kSub, clientId, 2 * kFieldSize);
  PutText(out.data() + 8, user, kFieldSize);
  PutText(out.data() + 16, password, kFieldSize);
  return out;
}

std::optional<LoginRequest> LoginRequest::Parse(std::span<const uint8_t> message) {
  // 24 = 8 header bytes + two 8-byte fields; a login with another sub value is also rejected.
  auto h = message_fields::Framed(message, MSG_LOGIN, 24);
  if (!h || h->sub != kSub) return std::nullopt;
  LoginRequest r;
  r.clientId = h->param;
  r.user = BoundedText(message.data() + 8, kFieldSize);
  r.password = BoundedText(message.data() + 16, kFieldSize);
  return r;
}

Bytes PtzCommand::Encode() const {
  // The code travels in the sub byte, and the channel and speed share param: channel 2 with speed
  // 7 gives 2 + 700 = 702. The body is empty.
  return NewMessage(MSG_PTZ, code, static_cast<uint16_t>(channel + 100u * speed), 0);
}

std::optional<PtzCommand> PtzCommand::Parse(std::span<const uint8_t> message) {
  auto h = message_fields::Framed(message, MSG_PTZ, 8);
  if (!h) return std::nullopt;
  // Reverses the packing: 702 splits into channel 702 % 100 = 2 and speed 702 / 100 = 7, which
  // holds while the channel is below 100.
  return PtzCommand{h->sub, static_cast<uint16_t>(h->param % 100), static_cast<uint16_t>(h->param / 100)};
}

Bytes RecordingIndexRequest::Encode() const { return TextMessage(MSG_RECORDING_INDEX, kSub, camera, dayText); }

std::optional<RecordingIndexRequest> RecordingIndexRequest::Parse(std::span<const uint8_t> message) {
  auto h = message_fields::Framed(message, MSG_RECORDING_INDEX, 8);
  if (!h) return std::nullopt;
  // The camera comes from param, and the day text is the whole body after the header.
  return RecordingIndexRequest{h->param, BoundedText(message.data() + 8, message.size() - 8)};
}

Bytes ConnectionProbe::Encode() const { return NewMessage(MSG_PROBE, 0, 0, 0); }

Bytes DayMaskRequest::Encode() const { return TextMessage(MSG_DAY_MASK, 0, 0, dateText); }

std::optional<DayMaskRequest> DayMaskRequest::Parse(std::span<const uint8_t> message) {
  auto h = message_fields::Framed(message, MSG_DAY_MASK, 8);
  if (!h) return std::nullopt;
  return DayMaskRequest{BoundedText(message.data() + 8, message.size() - 8)};
}

Bytes StreamSwitchRequest::Encode() const {
  // The message type alone carries the direction; the 4-byte body is the stream id, little-endian.
  Bytes out = NewMessage(toMain ? MSG_SWITCH_TO_MAIN : MSG_SWITCH_TO_SUB, 0, 0, 4);
  StoreU32Le(out.data() + 8, streamId);
  return out;
}

std::optional<StreamSwitchRequest> StreamSwitchRequest::Parse(std::span<const uint8_t> message) {
  auto h = ControlMessageHeader::Load(message);
  // The header is loaded first to learn which of the two switch types this is, and only then is
  // framing checked against that type with 12 bytes (8 header bytes + 4 of stream id).
  if (!h || (h->type != MSG_SWITCH_TO_MAIN && h->type != MSG_SWITCH_TO_SUB)) return std::nullopt;
  if (!message_fields::Framed(message, h->type, 12)) return std::nullopt;
  return StreamSwitchRequest{LoadU32Le(message.data() + 8), h->type == MSG_SWITCH_TO_MAIN};
}

Bytes OutputToggleRequest::Encode() const {
  // param goes in the header, and the output number is the first byte of the 2-byte body.
  Bytes out = NewMessage(MSG_OUTPUT_TOGGLE, 0, param, 2);
  out[8] = output;
  return out;
}

std::optional<OutputToggleRequest> OutputToggleRequest::Parse(std::span<const uint8_t> message) {
  auto h = message_fields::Framed(message, MSG_OUTPUT_TOGGLE, 10);
  if (!h) return std::nullopt;
  return OutputToggleRequest{h->param, message[8]};
}

Bytes DeviceInfoRequest::Encode() const { return NewMessage(MSG_DEVICE_INFO, 0, 0, 0); }

Bytes StreamRequest::Encode() const {
  // Stream-port requests have no control header. The channel is written twice into the 12 zeroed
  // bytes, as a u16 at offset 2 and as a u32 at offset 4, and Parse reads back only the u16.
  Bytes out(kSize, 0);
  StoreU16Le(out.data() + 2, channel);
  StoreU32Le(out.data() + 4, channel);
  return out;
}

std::optional<StreamRequest> StreamRequest::Parse(std::span<const uint8_t> bytes) {
  if (bytes.size() < kSize) return std::nullopt;
  return StreamRequest{LoadU16Le(bytes.data() + 2)};
}

std::optional<Bytes> RemoteFileRequest::Encode() const {
  // A path of 64 bytes or more cannot keep its terminating zero inside the 64-byte field. A path
  // with an embedded zero would come back shorter from Parse.
  if (path.size() >= kPathSize || path.find('\0') != std::string::npos) return std::nullopt;
  Bytes out(kSize, 0);
  // Layout: kind at offset 0, offsetSeconds at 8, and the path at 12..75; 12 + 64 = 76 = kSize.
  StoreU16Le(out.data(), kind);
  StoreU32Le(out.data() + 8, offsetSeconds);
  PutText(out.data() + 12, path, kPathSize);
  return out;
}

std::optional<RemoteFileRequest> RemoteFileRequest::Parse(std::span<const uint8_t> bytes) {
  if (bytes.size() < kSize) return std::nullopt;
  // The path is read up to its first zero inside the field; a field with no zero at all is refused
  // below.
  const uint8_t* field = bytes.data() + 12;
  size_t n = 0;
  while (n < kPathSize && field[n] != 0) ++n;
  if (n == kPathSize) return std::nullopt;  // no terminating zero
  RemoteFileRequest r;
  r.kind = LoadU16Le(bytes.data());
  r.offsetSeconds = LoadU32Le(bytes.data() + 8);
  r.path.assign(reinterpret_cast<const char*>(field), n);
  return r;
}

}  // namespace dvr
