// The 8-byte head that starts every message on a recorder's control port, in both directions.
// Its length field is what frames the byte stream into messages, so the receive side checks it
// before it trusts anything else in a reply.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace dvr {

// Type byte of control-port messages.
enum ControlMessageType : uint8_t {
  MSG_LOGIN = 0,              // LoginRequest / LoginReply
  MSG_PTZ = 1,                // PtzCommand / PresetNamesReply
  MSG_RECORDING_INDEX = 5,    // RecordingIndexRequest / RecordingIndexReply
  MSG_PROBE = 6,              // ConnectionProbe
  MSG_DAY_MASK = 7,           // DayMaskRequest / DayMaskReply
  MSG_SWITCH_TO_MAIN = 60,    // StreamSwitchRequest ('<')
  MSG_SWITCH_TO_SUB = 61,     // StreamSwitchRequest ('=')
  MSG_OUTPUT_TOGGLE = 62,     // OutputToggleRequest ('>')
  MSG_DEVICE_INFO = 63,       // DeviceInfoRequest / DeviceInfoReply ('?')
};
constexpr uint8_t MSG_PRESET_NAMES = MSG_PTZ;  // replies of type 1 carry preset names

constexpr size_t kControlHeaderSize = 8;
// The largest control message either side accepts; it is the receive buffer of a connection.
constexpr size_t kMaxControlMessage = 262144;

struct ControlMessageHeader {
  uint8_t type = 0;
  uint8_t sub = 0;
  uint16_t param = 0;
  uint32_t length = 0;  // whole message, header included

  void Store(uint8_t* out) const;
  // Empty when fewer than 8 bytes are given.
  static std::optional<ControlMessageHeader> Load(std::span<const uint8_t> bytes);
  // A length the receive side can frame: at least the header, at most the receive buffer.
  bool HasSaneLength() const { return length >= kControlHeaderSize && length <= kMaxControlMessage; }
};

}  // namespace dvr
