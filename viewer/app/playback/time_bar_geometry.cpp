/*
 * Turns the recorder's index entries into time-ordered spans, builds each span's recorder path,
 * and maps between seconds of the day and x on the 24-hour or zoomed two-hour scale. It also
 * clamps the scroll row, with no widget state of its own. ScaleWidth never drops below 1, so the
 * divisions here always have a nonzero divisor.
 */
#include "viewer/app/playback/time_bar_geometry.h"

#include <algorithm>
#include <cstdio>

namespace dvr::viewer {

std::optional<RecordingSpan> SpanFromIndexEntry(const RecordingIndexEntry& e) {
  if (e.hour > 23 || e.minute > 59 || e.second > 59) return std::nullopt;
  RecordingSpan s;
  s.hour = e.hour;
  s.minute = e.minute;
  s.second = e.second;
  s.kind = e.kind;
  // A length over kMaxSpanLength becomes 0, which SpanBar still draws one pixel wide. A drive
  // letter outside C..Z falls back to 'C'.
  s.length = e.lengthSeconds > kMaxSpanLength ? 0 : e.lengthSeconds;
  s.drive = (e.drive >= 'C' && e.drive <= 'Z') ? e.drive : 'C';
  return s;
}

void InsertSpan(std::vector<RecordingSpan>& spans, const RecordingSpan& span) {
  // upper_bound puts a span after any spans with the same start, so equal starts keep their
  // arrival order.
  const auto at = std::upper_bound(spans.begin(), spans.end(), span,
                                   [](const RecordingSpan& a, const RecordingSpan& b) { return a.Start() < b.Start(); });
  spans.insert(at, span);
}

std::string SpanRecorderPath(const RecordingSpan& span, const std::string& dayText, int camera) {
  // The first eight characters give "yy-mm-dd" from both accepted forms of dayText, and the camera
  // number appears in both the folder and the file name.
  const std::string day = dayText.substr(0, 8);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%c:\\dvr_media\\video\\%s\\camera %02d\\%s-%02d-%02d-%02d-%02d.dvr", span.drive,
                day.c_str(), camera, day.c_str(), span.hour, span.minute, span.second, camera);
  return buf;
}

int ZoomStartHour(int64_t second) {
  const int64_t hour = std::clamp<int64_t>(second, 0, kSecondsPerDay - 1) / 3600;
  // An hour of 23 is capped to 22 so a two-hour window still ends at midnight, e.g. second 84600
  // gives hour 23 and a start of 22.
  return static_cast<int>(std::min<int64_t>(hour, 22));
}

int64_t TimeScale::XOf(int64_t second) const {
  // With width 660, ScaleWidth is 600, so second 43200 unzoomed gives 43200*600/86400 + 60 = 360.
  if (zoomed) return (second - int64_t{zoomStartHour} * 3600) * ScaleWidth() / 7200 + kTimeBarLabelWidth;
  return second * ScaleWidth() / kSecondsPerDay + kTimeBarLabelWidth;
}

int64_t TimeScale::SecondAt(int64_t x) const {
  const int64_t at = std::clamp<int64_t>(x, kTimeBarLabelWidth, kTimeBarLabelWidth + ScaleWidth()) - kTimeBarLabelWidth;
  // This inverts XOf: zoomed at hour 10 with ScaleWidth 600, x 360 gives at 300, so 36000 +
  // 300*7200/600 = 39600.
  const int64_t s = zoomed ? int64_t{zoomStartHour} * 3600 + at * 7200 / ScaleWidth() : at * kSecondsPerDay / ScaleWidth();
  return std::clamp<int64_t>(s, 0, kSecondsPerDay - 1);
}

std::optional<TimeScale::Bar> TimeScale::SpanBar(const RecordingSpan& span) const {
  const int64_t minute = int64_t{span.hour} * 60 + span.minute;
  Bar bar;
  if (zoomed) {
    if (minute < int64_t{zoomStartHour} * 60) return std::nullopt;
    // Bars are placed by whole minutes, so a span's seconds do not shift its left edge.
    bar.left = (minute - int64_t{zoomStartHour} * 60) * ScaleWidth() / 120 + kTimeBarLabelWidth;
    bar.width = int64_t{span.length} * ScaleWidth() / 7200;
  } else {
    bar.left = minute * ScaleWidth() / 1440 + kTimeBarLabelWidth;
    bar.width = int64_t{span.length} * ScaleWidth() / kSecondsPerDay;
  }
  bar.width = std::max<int64_t>(bar.width, 1);
  return bar;
}

int ScrollFirstRow(ScrollAction action, int firstRow, int cameras, int thumbRow) {
  int row = firstRow;
  switch (action) {
    case ScrollAction::LineUp: row -= 1; break;
    case ScrollAction::LineDown: row += 1; break;
    case ScrollAction::PageUp: row -= 5; break;
    case ScrollAction::PageDown: row += 4; break;
    case ScrollAction::Thumb: row = thumbRow; break;
  }
  // The upper bound max(0, cameras - 4) pins the row to 0 when there are four cameras or fewer.
  return std::clamp(row, 0, std::max(0, cameras - kTimeBarRows));
}

}  // namespace dvr::viewer
