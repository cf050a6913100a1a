/*
 * Maps recorder paths and queries onto a folder tree of root/drive
 * letter/dvr_media/video/day/camera NN/file.dvr. LocalPath turns a drive-letter recorder path into
 * a local file. Index lists one camera's recordings for a day across drives C to Z, taking the
 * time from the file name and the length from the file header. DayMasks marks which days of three
 * months hold any .dvr file. Each returns an empty result when the store is not configured.
 */
#include "tools/recorder-sim/recorder_store.h"

#include <algorithm>
#include <cstdio>
#include <regex>
#include <system_error>

#include "recording/dvr_file_reader.h"

namespace dvr::sim {

namespace fs = std::filesystem;

namespace {

fs::path DayFolder(const fs::path& root, char drive, const std::string& day) {
  return root / std::string(1, drive) / "dvr_media" / "video" / day;
}

std::string CameraFolderName(int camera) {
  char text[32];
  std::snprintf(text, sizeof text, "camera %02d", camera);
  return text;
}

bool HasRecording(const fs::path& dayFolder) {
  std::error_code ec;
  // Any filesystem error ends the walk, and the folder then counts as having no recording.
  for (auto it = fs::recursive_directory_iterator(dayFolder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_regular_file(ec) && it->path().extension() == ".dvr") return true;
  return false;
}

CalendarDate AddMonths(CalendarDate d, int months) {
  int index = d.year * 12 + (d.month - 1) + months;
  // Month arithmetic via a month index: January 2024 minus one gives 24287, which is year 2023,
  // month 12. The day is reset to 1.
  return {index / 12, index % 12 + 1, 1};
}

}  // namespace

std::optional<fs::path> RecorderStore::LocalPath(const std::string& recorderPath) const {
  // The whole path must match this shape. Its day segment and camera folder are reused as local
  // folder names.
  static const std::regex shape(
      R"(^([C-Z]):\\dvr_media\\video\\(\d\d-\d\d-\d\d)\\(camera \d\d)\\(\d\d-\d\d-\d\d-\d\d-\d\d-\d\d-\d\d\.dvr)$)");
  std::smatch m;
  if (!Configured() || !std::regex_match(recorderPath, m, shape)) return std::nullopt;
  return DayFolder(root_, m[1].str()[0], m[2].str()) / m[3].str() / m[4].str();
}

std::vector<RecordingIndexEntry> RecorderStore::Index(int camera, const CalendarDate& day) const {
  std::vector<RecordingIndexEntry> entries;
  if (!Configured() || camera < 1 || camera > 99) return entries;
  static const std::regex name(R"(^\d\d-\d\d-\d\d-(\d\d)-(\d\d)-(\d\d)-\d\d\.dvr$)");
  const std::string dayText = DayText(day);
  for (char drive = 'C'; drive <= 'Z'; ++drive) {
    fs::path folder = DayFolder(root_, drive, dayText) / CameraFolderName(camera);
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
      std::string file = it->path().filename().string();
      std::smatch m;
      // The name must match and begin with the requested day text, so a file of another day in
      // this folder is skipped.
      if (!std::regex_match(file, m, name) || file.compare(0, 8, dayText) != 0) continue;
      DvrFileReader reader;
      if (reader.Open(it->path()) != DvrError::None) continue;
      RecordingIndexEntry e;
      e.hour = static_cast<uint8_t>(std::stoi(m[1]));
      e.minute = static_cast<uint8_t>(std::stoi(m[2]));
      e.second = static_cast<uint8_t>(std::stoi(m[3]));
      e.kind = 0;
      // The header duration is in milliseconds; integer division truncates it to whole seconds.
      e.lengthSeconds = reader.header().duration / 1000;
      e.drive = drive;
      entries.push_back(e);
    }
  }
  // The stable sort orders by time and keeps entries with equal times in drive order C to Z.
  std::stable_sort(entries.begin(), entries.end(), [](const RecordingIndexEntry& a, const RecordingIndexEntry& b) {
    return std::tie(a.hour, a.minute, a.second) < std::tie(b.hour, b.minute, b.second);
  });
  return entries;
}

std::array<uint32_t, 3> RecorderStore::DayMasks(const CalendarDate& today) const {
  std::array<uint32_t, 3> masks{};
  if (!Configured()) return masks;
  for (int i = 0; i < 3; ++i) {
    // i = 0 is the previous month, 1 the given month and 2 the next.
    CalendarDate month = AddMonths(today, i - 1);
    // All 31 days are tried whatever the month's length; bit 0 stands for day 1.
    for (int day = 1; day <= 31; ++day) {
      const std::string dayText = DayText({month.year, month.month, day});
      for (char drive = 'C'; drive <= 'Z'; ++drive)
        if (HasRecording(DayFolder(root_, drive, dayText))) {
          masks[i] |= 1u << (day - 1);
          // One drive with a recording is enough to mark the day.
          break;
        }
    }
  }
  return masks;
}

}  // namespace dvr::sim
