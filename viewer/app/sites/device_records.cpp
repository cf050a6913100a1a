/*
 * Keeps a fixed table of kEntries recorder records keyed by host and port. Store overwrites a
 * matching record or fills a free slot; Set loads a slot by index from the settings; Clear resets
 * matching slots; Find returns a pointer into the table.
 */
#include "viewer/app/sites/device_records.h"

namespace dvr::viewer {

bool DeviceRecordTable::Store(const DeviceRecord& record) {
  DeviceRecord stored = record;
  stored.inUse = true;
  // Matching comes before the free-slot search, so a host and port never take two entries through
  // Store.
  for (DeviceRecord& e : entries_) {
    if (e.inUse && e.host == record.host && e.port == record.port) {
      e = stored;
      return true;
    }
  }
  for (DeviceRecord& e : entries_) {
    if (!e.inUse) {
      e = stored;
      return true;
    }
  }
  return false;
}

void DeviceRecordTable::Set(int index, const DeviceRecord& record) {
  if (index < 0 || index >= kEntries) return;
  entries_[static_cast<size_t>(index)] = record;
  // record.inUse is ignored: rows 0 marks the slot free. Set does not check for another entry with
  // the same host and port.
  entries_[static_cast<size_t>(index)].inUse = record.rows != 0;
}

void DeviceRecordTable::Clear(const std::string& host, int port) {
  for (DeviceRecord& e : entries_)
    if (e.inUse && e.host == host && e.port == port) e = DeviceRecord{};
}

const DeviceRecord* DeviceRecordTable::Find(const std::string& host, int port) const {
  for (const DeviceRecord& e : entries_)
    if (e.inUse && e.host == host && e.port == port) return &e;
  return nullptr;
}

}  // namespace dvr::viewer
