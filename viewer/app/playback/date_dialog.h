// The Date dialog of the recording search: a month calendar whose days with recordings on the
// recorder are circled in red, in the shown month and in the days of the months before and
// after it that the calendar shows. OK hands the chosen day on as "yy-mm-dd-00".
//
// Threads: the user-interface thread; the recorder's day masks arrive queued through SetDayMasks.
#pragma once

#include <QCalendarWidget>
#include <QDate>
#include <QDialog>
#include <QRect>
#include <array>
#include <cstdint>
#include <map>
#include <optional>

namespace dvr::viewer {

// The mask of `month` (year and month of the date) from masks received for the months before,
// of and after `reference` (the month the request was made in); nothing for other months.
std::optional<uint32_t> DayMaskOfMonth(QDate month, QDate reference, const std::array<uint32_t, 3>& masks);
// Whether the day of `date` is circled.
bool DayHasRecordings(QDate date, QDate reference, const std::array<uint32_t, 3>& masks);
// "yy-mm-dd-00" of a date.
std::string DateDialogDayText(QDate date);

// The calendar with its circles. It remembers which days it circled when it last painted, with
// their cells (in the coordinates of the calendar's day grid).
class DayCalendar final : public QCalendarWidget {
  Q_OBJECT
 public:
  explicit DayCalendar(QWidget* parent);
  void SetMasks(QDate reference, const std::optional<std::array<uint32_t, 3>>& masks);
  bool Circled(QDate date) const;
  const std::map<QDate, QRect>& CircledInLastPaint() const { return painted_; }

 protected:
  void paintCell(QPainter* painter, const QRect& rect, QDate date) const override;
  void paintEvent(QPaintEvent*) override;

 private:
  QDate reference_;
  std::optional<std::array<uint32_t, 3>> masks_;
  mutable std::map<QDate, QRect> painted_;
};

class DateDialog final : public QDialog {
  Q_OBJECT
 public:
  // `reference`: today's UTC date, the day the masks are asked for.
  DateDialog(QWidget* parent, QDate reference);

  DayCalendar* Calendar() const { return calendar_; }
  QDate Reference() const { return reference_; }
  void SetDayMasks(const std::array<uint32_t, 3>& masks);

 signals:
  // OK: the day text of the selected date.
  void DateChosen(const QString& dayText);

 private:
  DayCalendar* calendar_ = nullptr;
  QDate reference_;
};

}  // namespace dvr::viewer
