/*
 * Keeps each recorder's output states and preset names, keyed by host and control port, and sends
 * output toggles. Entries are filled from replies through Store. Toggle mirrors locally the flip
 * the recorder makes. The two ToggleOutputFor functions flip the local copy first and then send,
 * so the menu's check marks change before any new reply arrives.
 */
#include "viewer/app/control/recorder_outputs.h"

#include <algorithm>

namespace dvr::viewer {

bool RecorderOutputTable::Store(const std::string& host, int port, const DeviceInfoReply& reply) {
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [&](const RecorderOutputs& e) { return e.host == host && e.port == port; });
  if (it == entries_.end()) {
    // Once 32 recorders are stored a new one is refused, but a stored one is still updated.
    if (static_cast<int>(entries_.size()) >= kEntries) return false;
    it = entries_.insert(entries_.end(), RecorderOutputs{host, port, {}, {}});
  }
  // Names beyond kMaxOutputs are dropped. The states array is copied whole, including slots past
  // the last name.
  const size_t count = std::min<size_t>(reply.outputNames.size(), kMaxOutputs);
  it->names.assign(reply.outputNames.begin(), reply.outputNames.begin() + static_cast<std::ptrdiff_t>(count));
  it->states = reply.outputStates;
  return true;
}

const RecorderOutputs* RecorderOutputTable::Find(const std::string& host, int port) const {
  for (const auto& e : entries_)
    if (e.host == host && e.port == port) return &e;
  return nullptr;
}

bool RecorderOutputTable::Toggle(const std::string& host, int port, int output, int pane) {
  for (auto& e : entries_) {
    if (e.host != host || e.port != port) continue;
    // Only named outputs can flip. Example: for pane 3, state 0 becomes 4; any non-zero state
    // becomes 0, whichever pane set it.
    if (output < 0 || output >= static_cast<int>(e.names.size())) return false;
    uint32_t& s = e.states[static_cast<size_t>(output)];
    s = s ? 0 : static_cast<uint32_t>(pane + 1);
    return true;
  }
  return false;
}

void RecorderOutputTable::Clear(const std::string& host, int port) {
  std::erase_if(entries_, [&](const RecorderOutputs& e) { return e.host == host && e.port == port; });
}

void PresetBook::Store(const std::string& host, int port, const PresetNamesReply& reply) {
  // Channels at or beyond kMaxCameras are ignored. A reply replaces all of that channel's names,
  // and unlike the output table there is no limit on entries.
  if (reply.channel >= kMaxCameras) return;
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.host == host && e.port == port; });
  if (it == entries_.end()) it = entries_.insert(entries_.end(), Entry{host, port, {}});
  it->names[reply.channel] = reply.names;
}

std::array<std::string, kPresetsPerChannel> PresetBook::Names(const std::string& host, int port,
                                                              int channelIndex) const {
  // An unknown recorder or an out-of-range channel gives 16 empty names, so the menu lists no
  // presets.
  if (channelIndex < 0 || channelIndex >= kMaxCameras) return {};
  for (const auto& e : entries_)
    if (e.host == host && e.port == port) return e.names[static_cast<size_t>(channelIndex)];
  return {};
}

void PresetBook::Clear(const std::string& host, int port) {
  std::erase_if(entries_, [&](const Entry& e) { return e.host == host && e.port == port; });
}

int ToggleOutputForPane(ConnectionTable& connections, RecorderOutputTable& outputs, const std::string& host,
                        int port, int contextPane, int output) {
  // The result of the local flip is not checked, so the toggle is sent even for a recorder with no
  // entry. The param is pane + 1: pane 0 sends 1.
  if (host.empty() || output < 0 || output >= kMaxOutputs || contextPane < 0 || contextPane >= kMaxCameras) return 0;
  outputs.Toggle(host, port, output, contextPane);
  return connections.SendOutputToggle(host, static_cast<uint16_t>(port), static_cast<uint16_t>(contextPane + 1),
                                      static_cast<uint8_t>(output));
}

int ToggleOutputForCamera(ConnectionTable& connections, RecorderOutputTable& outputs, const std::string& host,
                          int port, int channel, int contextPane, int output) {
  // The param here is the camera's channel, 1 to 65535, while the local state still records
  // contextPane + 1.
  if (host.empty() || output < 0 || output >= kMaxOutputs || channel < 1 || channel > 0xFFFF) return 0;
  outputs.Toggle(host, port, output, contextPane);
  return connections.SendOutputToggle(host, static_cast<uint16_t>(port), static_cast<uint16_t>(channel),
                                      static_cast<uint8_t>(output));
}

}  // namespace dvr::viewer
