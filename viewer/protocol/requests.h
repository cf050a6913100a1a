// Every message the viewer sends to a recorder: the control-port requests and the first bytes
// on the stream and file ports. Each is built to the byte (little-endian, unnamed bytes zero)
// and can be parsed back, which is what the recorder simulator does with them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "viewer/protocol/client_id.h"

namespace dvr {

using Bytes = std::vector<uint8_t>;

// A calendar date as the viewer shows it (local time).
struct CalendarDate {
  int year = 2000;  // four digits
  int month = 1;    // 1..12
  int day = 1;      // 1..31
  bool operator==(const CalendarDate&) const = default;
};

CalendarDate LocalDateToday();

// "yy-mm-dd": the day folder of recordings and the DayMaskRequest text.
std::string DayText(const CalendarDate& date);
// "yy-mm-dd-00": the day text of RecordingIndexRequest.
std::string RecordingDayText(const CalendarDate& date);
// Reads "yy-mm-dd" (optionally followed by "-00"); years are 2000..2099.
std::optional<CalendarDate> ParseDayText(const std::string& text);

// User name and password go out as the first 8 bytes of their UTF-8 form, zero-padded, with no
// terminating zero; recorders expect them in the clear.
struct LoginRequest {
  static constexpr size_t kFieldSize = 8;
  static constexpr uint8_t kSub = 11;
  std::string user;
  std::string password;
  uint16_t clientId = kDefaultClientId;
  Bytes Encode() const;
  static std::optional<LoginRequest> Parse(std::span<const uint8_t> message);
};

// Pan-tilt-zoom codes as the viewer sends them and the recorder expects them: a movement starts
// with its code on the button's press; the release sends the stop code of its pair, then PTZ_STOP.
// The toggles send one code each time they flip; the recorder gives 13 to 18 their meaning.
enum PtzCode : uint8_t {
  PTZ_UP = 0, PTZ_DOWN = 1, PTZ_LEFT = 2, PTZ_RIGHT = 3,
  PTZ_FOCUS_NEAR = 4, PTZ_FOCUS_FAR = 5, PTZ_ZOOM_TELE = 6, PTZ_ZOOM_WIDE = 7,
  PTZ_IRIS_CLOSE = 8, PTZ_IRIS_OPEN = 9,
  PTZ_STOP = 10,
  PTZ_TOGGLE_C_ON = 13, PTZ_TOGGLE_C_OFF = 14, PTZ_TOGGLE_A_OFF = 15, PTZ_TOGGLE_A_ON = 16,
  PTZ_TOGGLE_B_OFF = 17, PTZ_TOGGLE_B_ON = 18,
  PTZ_GOTO_PRESET = 21,
  PTZ_STOP_PAN = 23, PTZ_STOP_TILT = 24, PTZ_STOP_ZOOM = 25, PTZ_STOP_FOCUS = 26, PTZ_STOP_IRIS = 27,
  PTZ_PRESET_TOUR = 30,
};

// param = channel + 100 x speed (for PTZ_GOTO_PRESET the speed position holds the preset).
struct PtzCommand {
  uint8_t code = PTZ_STOP;
  uint16_t channel = 1;
  uint16_t speed = 0;
  Bytes Encode() const;
  static std::optional<PtzCommand> Parse(std::span<const uint8_t> message);
};

struct RecordingIndexRequest {
  static constexpr uint8_t kSub = 11;
  uint16_t camera = 1;  // 1-based
  std::string dayText;  // RecordingDayText(); sent without a terminating zero
  Bytes Encode() const;
  static std::optional<RecordingIndexRequest> Parse(std::span<const uint8_t> message);
};

struct ConnectionProbe {
  Bytes Encode() const;
};

struct DayMaskRequest {
  std::string dateText;  // DayText() of today's local date; sent without a terminating zero
  Bytes Encode() const;
  static std::optional<DayMaskRequest> Parse(std::span<const uint8_t> message);
};

struct StreamSwitchRequest {
  uint32_t streamId = 0;  // the DvrFileHeader stream id of the live stream
  bool toMain = true;     // false: back to the sub stream
  Bytes Encode() const;
  static std::optional<StreamSwitchRequest> Parse(std::span<const uint8_t> message);
};

struct OutputToggleRequest {
  uint16_t param = 0;  // camera channel, or pane number + 1
  uint8_t output = 0;
  Bytes Encode() const;
  static std::optional<OutputToggleRequest> Parse(std::span<const uint8_t> message);
};

struct DeviceInfoRequest {
  Bytes Encode() const;
};

// The 12 bytes that open a live stream on the stream port (control port + 1).
struct StreamRequest {
  static constexpr size_t kSize = 12;
  uint16_t channel = 1;  // 1-based
  Bytes Encode() const;
  static std::optional<StreamRequest> Parse(std::span<const uint8_t> bytes);
};

// The 76 bytes that open a stored recording on the file port (control port + 2).
struct RemoteFileRequest {
  static constexpr size_t kSize = 76;
  static constexpr size_t kPathSize = 64;
  static constexpr uint16_t kKindNormal = 0;
  static constexpr uint16_t kKindCif = 2;
  uint16_t kind = kKindNormal;
  uint32_t offsetSeconds = 0;
  std::string path;  // recorder-side path (RecorderFilePath), at most 63 bytes
  // Empty when the path does not fit with its terminating zero: a cut path names another file.
  std::optional<Bytes> Encode() const;
  static std::optional<RemoteFileRequest> Parse(std::span<const uint8_t> bytes);
};

}  // namespace dvr
