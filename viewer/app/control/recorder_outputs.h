// What the pane menu lists for a recorder beyond its cameras: the switchable outputs of each
// recorder (names and who switched each one on, from its DeviceInfoReply) and the preset names of
// each of its channels (from PresetNamesReply). Kept per recorder (host and control port), so a
// pane's menu shows that pane's recorder and a second recorder's reply, at the same address or
// another, never overwrites the first one's states.
// Owned by the user-interface thread; replies reach it through queued calls.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "viewer/protocol/connection_table.h"
#include "viewer/protocol/replies.h"

namespace dvr::viewer {

struct RecorderOutputs {
  std::string host;
  int port = 0;
  std::vector<std::string> names;  // one per output, at most 16
  // Per output: 0, or the number + 1 of the pane that switched it on.
  std::array<uint32_t, kMaxOutputs> states{};
};

class RecorderOutputTable {
 public:
  static constexpr int kEntries = 32;

  // A reply replaces the entry of the same recorder, else takes a free one; false when all are taken.
  bool Store(const std::string& host, int port, const DeviceInfoReply& reply);
  const RecorderOutputs* Find(const std::string& host, int port) const;
  // Flips an output between off and `pane` + 1, as the recorder does on the toggle; false when
  // the recorder or the output is unknown.
  bool Toggle(const std::string& host, int port, int output, int pane);
  void Clear(const std::string& host, int port);

 private:
  std::vector<RecorderOutputs> entries_;
};

// Preset names per recorder (host and control port) and channel index (0-based, below 36).
class PresetBook {
 public:
  void Store(const std::string& host, int port, const PresetNamesReply& reply);
  // The 16 names of one channel; empty names where none was given.
  std::array<std::string, kPresetsPerChannel> Names(const std::string& host, int port, int channelIndex) const;
  void Clear(const std::string& host, int port);

 private:
  struct Entry {
    std::string host;
    int port = 0;
    std::array<std::array<std::string, kPresetsPerChannel>, kMaxCameras> names;
  };
  std::vector<Entry> entries_;
};

// The live pane menu's output entry: flips the output in the context pane's recorder's entry and
// sends the toggle {pane + 1, output} to every connection to that recorder. Returns how many
// toggles went out.
int ToggleOutputForPane(ConnectionTable& connections, RecorderOutputTable& outputs, const std::string& host,
                        int port, int contextPane, int output);
// The camera item menu's output entry: the same with the camera's channel as the toggle's param.
int ToggleOutputForCamera(ConnectionTable& connections, RecorderOutputTable& outputs, const std::string& host,
                          int port, int channel, int contextPane, int output);

}  // namespace dvr::viewer
