/*
 * Builds Windows-style paths for recordings on the recorder and on the local disk, and derives a
 * local path for remote playback from a recorder path. Date parts come from a CalendarTime or a
 * PackedDateTime, and years are cut to two digits. Each component taken from outside text, whether
 * the host or the parts of a recorder path, goes through SafeFolderName before it is joined.
 */
#include "recording/recording_names.h"

#include <cstdint>
#include <cstdio>
#include <ctime>

#include "recording/packed_date_time.h"

namespace dvr {

namespace {
// Two digits: years, and the minute and second that must keep a name its width.
int Two(int v) { return ((v % 100) + 100) % 100; }
}  // namespace

CalendarTime LocalCalendarTimeNow() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  // localtime_r gives years counted from 1900 and months counted from 0, hence the two offsets
  // below.
  localtime_r(&now, &tm);
  return CalendarTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::string DayFolderName(const CalendarTime& t) {
  char buf[16];
  // Only the year is reduced to two digits; month and day are printed as given.
  std::snprintf(buf, sizeof buf, "%02d-%02d-%02d", Two(t.year), t.month, t.day);
  return buf;
}

std::string RecorderFilePath(char drive, const CalendarTime& s, int camera) {
  std::string day = DayFolderName(s);
  char buf[128];
  // The same day text is used as the folder and as the prefix of the file name, so the two always
  // agree.
  std::snprintf(buf, sizeof buf, "%c:\\dvr_media\\video\\%s\\camera %02d\\%s-%02d-%02d-%02d-%02d.dvr", drive,
                day.c_str(), camera, day.c_str(), s.hour, s.minute, s.second, camera);
  return buf;
}

std::string SafeFolderName(std::string_view host) {
  std::string out;
  out.reserve(host.size());
  for (char c : host) {
    unsigned char u = static_cast<unsigned char>(c);
    // Both separators, control characters and DEL become '_', so the result stays a single path
    // component.
    out.push_back(c == '/' || c == '\\' || u < 0x20 || u == 0x7F ? '_' : c);
  }
  // Each pass replaces the first dot of the first ".." and searches again, so a run of any length
  // is broken up: "..." becomes "__.".
  for (size_t p; (p = out.find("..")) != std::string::npos;) out[p] = '_';
  // An empty or dot-leading name gets a '_' in front: "" gives "_", and ".x" gives "_.x".
  if (out.empty() || out[0] == '.') out.insert(out.begin(), '_');
  return out;
}

std::string LocalRecordingFolder(char disk, std::string_view host, const CalendarTime& now, int channel) {
  char cam[32];
  std::snprintf(cam, sizeof cam, "camera %02d", channel);
  return std::string(1, disk) + ":\\DVR\\ksv_video\\" + SafeFolderName(host) + "\\" + DayFolderName(now) + "\\" + cam;
}

std::string LocalRecordingPath(char disk, std::string_view host, const CalendarTime& now, int channel) {
  char name[32];
  // Unlike RecorderFilePath, this name has no seconds field: yy-mm-dd-HH-MM-NN.
  std::snprintf(name, sizeof name, "%s-%02d-%02d-%02d.dvr", DayFolderName(now).c_str(), now.hour, now.minute,
                channel);
  return LocalRecordingFolder(disk, host, now, channel) + "\\" + name;
}

std::optional<std::string> RemoteRecordingPath(char disk, std::string_view host, std::string_view recorderPath,
                                               int minute, int second) {
  // The last three components: day folder, "camera NN", "yy-mm-dd-HH-MM-SS-NN.dvr".
  std::string_view parts[3];
  std::string_view rest = recorderPath;
  // The path is split from the right at its last three backslashes; a path with fewer than three
  // gives nothing.
  for (int i = 2; i >= 0; --i) {
    size_t cut = rest.rfind('\\');
    if (cut == std::string_view::npos) return std::nullopt;
    parts[i] = rest.substr(cut + 1);
    rest = rest.substr(0, cut);
  }
  std::string name(parts[2]);
  // The name yy-mm-dd-HH-MM-SS-NN.dvr is exactly 24 characters and the day folder is 8, so any
  // other length rejects the path.
  if (parts[0].size() != 8 || parts[1].rfind("camera ", 0) != 0 || name.size() != 24 ||
      name.compare(name.size() - 4, 4, ".dvr") != 0)
    return std::nullopt;
  char ms[8];
  std::snprintf(ms, sizeof ms, "%02d-%02d", Two(minute), Two(second));
  // Characters 12 to 16, just after "yy-mm-dd-HH-", are "MM-SS"; Two keeps the replacement exactly
  // 5 characters wide.
  name.replace(12, 5, ms);
  return std::string(1, disk) + ":\\DVR\\ksv_video\\" + SafeFolderName(host) + "\\" + SafeFolderName(parts[0]) +
         "\\" + SafeFolderName(parts[1]) + "\\" + SafeFolderName(name);
}

std::string ClipFileName(uint32_t packed) {
  // Decoded fields are at most 63, so each prints as two digits and the name is always 25
  // characters.
  PackedDateTime t = PackedDateTime::Decode(packed);
  char buf[40];
  std::snprintf(buf, sizeof buf, "vcr-%02u-%02u-%02u-%02u-%02u-%02u.dvr", unsigned(t.year), unsigned(t.month),
                unsigned(t.day), unsigned(t.hour), unsigned(t.minute), unsigned(t.second));
  return buf;
}

}  // namespace dvr
