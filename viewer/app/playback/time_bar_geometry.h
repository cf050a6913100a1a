// The time bar's arithmetic apart from the widget: recordings of a camera as an ordered list of
// spans, the recorder path of a span, where a span and the position line lie on the 24-hour or
// zoomed two-hour scale, which second a point of the scale stands for, and how far the rows
// scroll. Seconds of the day are 64-bit so no product of a second and a width can overflow.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "viewer/protocol/replies.h"

namespace dvr::viewer {

constexpr int kTimeBarSlots = 36;
constexpr int kTimeBarRows = 4;        // camera rows shown at once (row 0 is the hour scale)
constexpr int kTimeBarLabelWidth = 60;  // the "cam N" column left of the scale
constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kNoPosition = 90000;  // the position line has not been placed yet
// Index lengths above this are not believed and taken as 0.
constexpr uint32_t kMaxSpanLength = 3900;

// One recording file on the recorder, as its index lists it.
struct RecordingSpan {
  uint8_t hour = 0;
  uint8_t minute = 0;
  uint8_t second = 0;
  uint8_t kind = 0;       // 1: drawn red
  uint32_t length = 0;    // seconds
  char drive = 'C';
  int64_t Start() const { return int64_t{hour} * 3600 + int64_t{minute} * 60 + second; }
  int64_t End() const { return Start() + length; }
  bool Contains(int64_t s) const { return Start() <= s && s < End(); }
  bool operator==(const RecordingSpan&) const = default;
};

// The span of an index entry; nothing when its hour, minute or second is out of range.
std::optional<RecordingSpan> SpanFromIndexEntry(const RecordingIndexEntry& entry);
// Inserts in ascending start order; a span with the start of one already there goes after it.
void InsertSpan(std::vector<RecordingSpan>& spans, const RecordingSpan& span);

// "X:\dvr_media\video\yy-mm-dd\camera NN\yy-mm-dd-HH-MM-SS-NN.dvr" for the span of camera
// `camera` (1-based) on the day of `dayText` ("yy-mm-dd" or "yy-mm-dd-00").
std::string SpanRecorderPath(const RecordingSpan& span, const std::string& dayText, int camera);

// The first hour shown when zooming at `second` (23 gives 22, so two hours still fit).
int ZoomStartHour(int64_t second);

// The scale of a time bar `width` pixels wide (the client width): 24 hours over width - 60 pixels,
// or two hours from `zoomStartHour` when zoomed.
struct TimeScale {
  int width = 0;
  bool zoomed = false;
  int zoomStartHour = 0;

  int64_t ScaleWidth() const { return width > kTimeBarLabelWidth ? width - kTimeBarLabelWidth : 1; }
  // x of the second on the scale (not clamped; a second before a zoomed scale lies left of it).
  int64_t XOf(int64_t second) const;
  // The second at x, x clamped to the scale first, so the answer is always a second of the day.
  int64_t SecondAt(int64_t x) const;
  // Left edge and width of a span's bar; nothing for a span starting before a zoomed scale.
  struct Bar {
    int64_t left = 0;
    int64_t width = 1;
  };
  std::optional<Bar> SpanBar(const RecordingSpan& span) const;
};

// How a scroll action moves the first row shown, clamped to 0 .. cameras - 4.
enum class ScrollAction { LineUp, LineDown, PageUp, PageDown, Thumb };
int ScrollFirstRow(ScrollAction action, int firstRow, int cameras, int thumbRow = 0);

}  // namespace dvr::viewer
