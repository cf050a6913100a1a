// Every reply a recorder sends on the control port. A reply is hostile input: each parser takes
// one whole framed message, checks its minimum length before it reads a field, and bounds every
// count and text by the layout, so a malformed reply is an empty result, never a read past the
// buffer. The encoders are the recorder's side, used by the simulator.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "viewer/protocol/requests.h"

namespace dvr {

constexpr int kMaxCameras = 36;
constexpr size_t kCameraNameSize = 36;
constexpr int kPresetsPerChannel = 16;
constexpr size_t kPresetNameSize = 28;
constexpr size_t kPresetNamesSize = kPresetsPerChannel * kPresetNameSize;  // 448
constexpr int kMaxOutputs = 16;
constexpr size_t kDeviceInfoSize = 2116;
constexpr size_t kOutputNamesOffset = 1028;  // inside DeviceInfo
constexpr size_t kOutputNameSize = 64;

// Byte after the camera names that announces a channel mask.
constexpr uint8_t kChannelMaskMarker = 2;

struct LoginReply {
  static constexpr uint8_t kAccepted = 1;
  uint8_t rows = 0;
  uint8_t cols = 0;
  uint8_t result = 0;
  // rows x cols names, at most kMaxCameras; UTF-8, each read from at most 36 bytes.
  std::vector<std::string> cameraNames;
  // Bit n - 1 set = camera n exists; absent = every camera exists.
  std::optional<uint32_t> channelMask;

  bool Accepted() const { return result == kAccepted; }
  int CameraCount() const { return static_cast<int>(cameraNames.size()); }
  // Camera n (1-based) exists. A mask has 32 bits; cameras past them are not described by it
  // and count as present.
  bool CameraExists(int n) const;

  Bytes Encode() const;
  // An accepted reply needs every name it announces (up to 36); a refused one only its 11 bytes.
  static std::optional<LoginReply> Parse(std::span<const uint8_t> message);
};

struct PresetNamesReply {
  uint16_t channel = 0;  // the channel index, below 36
  std::array<std::string, kPresetsPerChannel> names;
  Bytes Encode() const;
  // Empty when the channel index is 36 or more or the names are cut short.
  static std::optional<PresetNamesReply> Parse(std::span<const uint8_t> message);
};

struct RecordingIndexEntry {
  uint8_t hour = 0;
  uint8_t minute = 0;
  uint8_t second = 0;
  uint8_t kind = 0;  // 1 = recorded under alarm (drawn red)
  uint32_t lengthSeconds = 0;
  char drive = 'C';  // the recorder drive the recording lies on
  bool operator==(const RecordingIndexEntry&) const = default;
};

struct RecordingIndexBlock {
  uint16_t camera = 1;  // 1-based
  std::vector<RecordingIndexEntry> entries;
};

// One or more camera blocks, each with its own header, back to back.
struct RecordingIndexReply {
  std::vector<RecordingIndexBlock> blocks;
  // Drive letters are written before the first entry of each run on a drive other than 'C'.
  static Bytes EncodeBlock(const RecordingIndexBlock& block);
  // Walks the blocks; a block shorter than 8 bytes or running past the buffer ends the walk.
  // Empty when not even one block could be read.
  static std::optional<RecordingIndexReply> Parse(std::span<const uint8_t> buffer);
};

struct DayMaskReply {
  // Previous, current and next month; bit d - 1 set = day d has recordings.
  std::array<uint32_t, 3> masks{};
  Bytes Encode() const;
  static std::optional<DayMaskReply> Parse(std::span<const uint8_t> message);
};

struct DeviceInfoReply {
  uint32_t outputCount = 0;              // at most kMaxOutputs
  std::vector<std::string> outputNames;  // outputCount names
  // Per output: 0, or the number + 1 of the pane that switched it on.
  std::array<uint32_t, kMaxOutputs> outputStates{};
  Bytes Encode() const;
  static std::optional<DeviceInfoReply> Parse(std::span<const uint8_t> message);
};

}  // namespace dvr
