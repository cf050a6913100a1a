// The cameras of every recorder the viewer logged in to: one record per recorder address and
// control port, from its last accepted login. Other features (PTZ presets, outputs) look recorders
// up here.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace dvr::viewer {

struct DeviceRecord {
  bool inUse = false;
  std::string host;
  int port = 0;
  int rows = 0;
  int cols = 0;
  uint32_t address = 0;  // IPv4 of the accepted login; 0 for a record from the settings' [IP%d]
};

class DeviceRecordTable {
 public:
  static constexpr int kEntries = 36;
  // Overwrites the record of the same host and port, else fills the first free entry; with all
  // entries in use the record is not stored (false).
  bool Store(const DeviceRecord& record);
  void Clear(const std::string& host, int port);
  // Entry `index` as the settings' [IP%d] keep it: in use while its rows are not 0.
  void Set(int index, const DeviceRecord& record);
  const DeviceRecord* Find(const std::string& host, int port) const;
  const std::array<DeviceRecord, kEntries>& Entries() const { return entries_; }

 private:
  std::array<DeviceRecord, kEntries> entries_{};
};

}  // namespace dvr::viewer
