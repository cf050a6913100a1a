// The time bar's arithmetic and the Date dialog's masks, as tables: span order and lengths, the
// recorder path of a span, offsets into a span, the scale both ways, zoom start and scrolling.
#include <gtest/gtest.h>

#include "viewer/app/playback/date_dialog.h"
#include "viewer/app/playback/time_bar_geometry.h"

namespace dvr::viewer {
namespace {

RecordingSpan Span(int h, int m, int s, uint32_t length, uint8_t kind = 0, char drive = 'C') {
  return *SpanFromIndexEntry(RecordingIndexEntry{uint8_t(h), uint8_t(m), uint8_t(s), kind, length, drive});
}

TEST(TimeBarSpans, OutOfOrderSpansAreKeptInTimeOrderAndEqualStartsGoAfter) {
  std::vector<RecordingSpan> spans;
  for (const RecordingSpan& s : {Span(10, 0, 0, 60), Span(0, 20, 0, 1200), Span(5, 0, 0, 10, 1), Span(0, 20, 0, 30)})
    InsertSpan(spans, s);
  ASSERT_EQ(spans.size(), 4u);
  EXPECT_EQ(spans[0], Span(0, 20, 0, 1200));
  EXPECT_EQ(spans[1], Span(0, 20, 0, 30));  // same start: after the one already there
  EXPECT_EQ(spans[2].hour, 5);
  EXPECT_EQ(spans[3].hour, 10);
}

TEST(TimeBarSpans, IndexEntriesAreCheckedAndLengthsAbove3900AreZero) {
  struct Case {
    RecordingIndexEntry entry;
    bool kept;
    uint32_t length;
  };
  const Case cases[] = {
      {{1, 2, 3, 0, 3900, 'D'}, true, 3900},
      {{1, 2, 3, 0, 3901, 'C'}, true, 0},
      {{1, 2, 3, 0, 4000, 'C'}, true, 0},
      {{1, 2, 3, 0, 0xFFFFFFFFu, 'C'}, true, 0},
      {{23, 59, 59, 1, 1, 'C'}, true, 1},
      {{24, 0, 0, 0, 10, 'C'}, false, 0},
      {{0, 60, 0, 0, 10, 'C'}, false, 0},
      {{0, 0, 60, 0, 10, 'C'}, false, 0},
  };
  for (const Case& c : cases) {
    const auto span = SpanFromIndexEntry(c.entry);
    ASSERT_EQ(span.has_value(), c.kept) << int(c.entry.hour) << ":" << int(c.entry.minute);
    if (span) {
      EXPECT_EQ(span->length, c.length);
    }
  }
  // A span of length 0 is still drawn one pixel wide.
  TimeScale scale{660, false, 0};
  EXPECT_EQ(scale.SpanBar(Span(1, 2, 3, 4000))->width, 1);
}

TEST(TimeBarSpans, RecorderPathAndOffsetOfASpan) {
  const RecordingSpan span = Span(0, 20, 0, 1200, 0, 'E');
  EXPECT_EQ(SpanRecorderPath(span, "10-05-07-00", 3), "E:\\dvr_media\\video\\10-05-07\\camera 03\\10-05-07-00-20-00-03.dvr");
  EXPECT_TRUE(span.Contains(1800));
  EXPECT_EQ(1800 - span.Start(), 600);
  EXPECT_FALSE(span.Contains(1200 + 1200));  // the end belongs to what follows
  EXPECT_TRUE(span.Contains(1200));
}

TEST(TimeBarScale, PositionsAndSecondsBothWays) {
  struct Case {
    TimeScale scale;
    int64_t x;
    int64_t second;  // SecondAt(x)
  };
  // 660 pixels: 600 for the scale, so 144 s a pixel unzoomed and 12 s a pixel zoomed.
  const Case cases[] = {
      {{660, false, 0}, 60, 0},
      {{660, false, 0}, 72, 1728},
      {{660, false, 0}, 0, 0},             // left of the scale: clamped
      {{660, false, 0}, 5000, 86399},      // right of it: the day's last second
      {{660, true, 21}, 60, 21 * 3600},
      {{660, true, 21}, 210, 21 * 3600 + 1800},
      {{660, true, 22}, 660, 86399},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.scale.SecondAt(c.x), c.second) << c.x;
    if (c.x >= 60 && c.x < 660) {
      EXPECT_EQ(c.scale.XOf(c.second), c.x);
    }
  }
  // Span bars: minute resolution for the left edge, seconds for the width.
  const TimeScale day{660, false, 0};
  EXPECT_EQ(day.SpanBar(Span(0, 20, 0, 1200))->left, 60 + 20 * 600 / 1440);
  EXPECT_EQ(day.SpanBar(Span(0, 20, 0, 1200))->width, 1200 * 600 / 86400);
  const TimeScale zoomed{660, true, 21};
  EXPECT_FALSE(zoomed.SpanBar(Span(20, 59, 0, 3600)));  // starts before the zoomed scale
  EXPECT_EQ(zoomed.SpanBar(Span(21, 30, 0, 600))->left, 60 + 30 * 600 / 120);
  EXPECT_EQ(zoomed.SpanBar(Span(21, 30, 0, 600))->width, 600 * 600 / 7200);
}

TEST(TimeBarScale, ZoomStartAndScrolling) {
  EXPECT_EQ(ZoomStartHour(21 * 3600 + 1234), 21);
  EXPECT_EQ(ZoomStartHour(22 * 3600), 22);
  EXPECT_EQ(ZoomStartHour(23 * 3600 + 59 * 60), 22);
  EXPECT_EQ(ZoomStartHour(0), 0);

  // Six cameras: scrolling down stops when cameras 3 to 6 are shown.
  int row = 0;
  for (int i = 0; i < 5; ++i) row = ScrollFirstRow(ScrollAction::LineDown, row, 6);
  EXPECT_EQ(row, 2);
  struct Case {
    ScrollAction action;
    int from, cameras, thumb, to;
  };
  const Case cases[] = {
      {ScrollAction::PageDown, 0, 6, 0, 2},   {ScrollAction::PageDown, 0, 36, 0, 4},
      {ScrollAction::PageUp, 2, 6, 0, 0},     {ScrollAction::PageUp, 20, 36, 0, 15},
      {ScrollAction::LineUp, 0, 6, 0, 0},     {ScrollAction::Thumb, 0, 36, 40, 32},
      {ScrollAction::Thumb, 5, 36, 7, 7},     {ScrollAction::LineDown, 0, 3, 0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ScrollFirstRow(c.action, c.from, c.cameras, c.thumb), c.to);
}

TEST(DateDialogMasks, MonthsAroundTheReferenceAndDayTexts) {
  const std::array<uint32_t, 3> masks{1u << 30, 0x5u, 1u << 0};
  const QDate reference(2027, 1, 15);
  // The month before wraps into the previous year; months further off have no mask.
  EXPECT_TRUE(DayHasRecordings(QDate(2026, 12, 31), reference, masks));
  EXPECT_FALSE(DayHasRecordings(QDate(2026, 12, 30), reference, masks));
  EXPECT_TRUE(DayHasRecordings(QDate(2027, 1, 1), reference, masks));
  EXPECT_FALSE(DayHasRecordings(QDate(2027, 1, 2), reference, masks));
  EXPECT_TRUE(DayHasRecordings(QDate(2027, 1, 3), reference, masks));
  EXPECT_TRUE(DayHasRecordings(QDate(2027, 2, 1), reference, masks));
  EXPECT_FALSE(DayMaskOfMonth(QDate(2027, 3, 1), reference, masks));
  EXPECT_FALSE(DayMaskOfMonth(QDate(2026, 11, 1), reference, masks));
  EXPECT_EQ(DateDialogDayText(QDate(2010, 5, 7)), "10-05-07-00");
}

}  // namespace
}  // namespace dvr::viewer
