// The simulated recorder's stored recordings: a folder laid out by drive letter the way the
// recorder names its files, read for the file port, the recording indexes and the day masks.
// Recorder paths come from the network, so only paths of the exact recorder shape are mapped
// into the folder; nothing else can be reached.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "viewer/protocol/replies.h"
#include "viewer/protocol/requests.h"

namespace dvr::sim {

class RecorderStore {
 public:
  explicit RecorderStore(std::filesystem::path root) : root_(std::move(root)) {}

  bool Configured() const { return !root_.empty(); }

  // "X:\dvr_media\video\yy-mm-dd\camera NN\yy-mm-dd-HH-MM-SS-NN.dvr" -> the file in the folder.
  std::optional<std::filesystem::path> LocalPath(const std::string& recorderPath) const;

  // The camera's recordings of one day on every drive, in start-time order.
  std::vector<RecordingIndexEntry> Index(int camera, const CalendarDate& day) const;

  // Day masks of the month before, the month of and the month after `today`.
  std::array<uint32_t, 3> DayMasks(const CalendarDate& today) const;

 private:
  std::filesystem::path root_;
};

}  // namespace dvr::sim
