/*
 * Matches recording day masks to dates and shows them on a calendar. DayMaskOfMonth picks one of
 * three masks by the month's distance from the reference month, and DayHasRecordings tests the
 * day's bit in it. DayCalendar circles those days as it paints each cell and records their cells
 * in painted_, which paintEvent empties before every paint. DateDialog shows no circles until
 * SetDayMasks supplies masks, and on OK it emits the selected day as text.
 */
#include "viewer/app/playback/date_dialog.h"

#include <QDialogButtonBox>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdio>

namespace dvr::viewer {

std::optional<uint32_t> DayMaskOfMonth(QDate month, QDate reference, const std::array<uint32_t, 3>& masks) {
  if (!month.isValid() || !reference.isValid()) return std::nullopt;
  // Months are counted as year times twelve plus month, so a year boundary is one step: December
  // 2023 against January 2024 gives delta -1, which is index 0.
  const int64_t delta = (int64_t{month.year()} * 12 + month.month()) - (int64_t{reference.year()} * 12 + reference.month());
  if (delta < -1 || delta > 1) return std::nullopt;
  return masks[static_cast<size_t>(delta + 1)];
}

bool DayHasRecordings(QDate date, QDate reference, const std::array<uint32_t, 3>& masks) {
  const auto mask = DayMaskOfMonth(date, reference, masks);
  // Bit 0 stands for day 1, so day 5 tests bit 4.
  return mask && date.day() >= 1 && date.day() <= 31 && (*mask >> (date.day() - 1) & 1u);
}

std::string DateDialogDayText(QDate date) {
  char text[16];
  // The year keeps two digits: 2024-03-07 gives "24-03-07-00".
  std::snprintf(text, sizeof text, "%02d-%02d-%02d-00", date.year() % 100, date.month(), date.day());
  return text;
}

DayCalendar::DayCalendar(QWidget* parent) : QCalendarWidget(parent) {
  setObjectName("calendar");
  setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
}

void DayCalendar::SetMasks(QDate reference, const std::optional<std::array<uint32_t, 3>>& masks) {
  reference_ = reference;
  masks_ = masks;
  // updateCells makes every cell repaint with the new circles.
  updateCells();
  update();
}

bool DayCalendar::Circled(QDate date) const { return masks_ && DayHasRecordings(date, reference_, *masks_); }

void DayCalendar::paintEvent(QPaintEvent* e) {
  // Emptied first, so painted_ holds only the circles of this paint.
  painted_.clear();
  QCalendarWidget::paintEvent(e);
}

void DayCalendar::paintCell(QPainter* painter, const QRect& rect, QDate date) const {
  QCalendarWidget::paintCell(painter, rect, date);
  if (!Circled(date)) return;
  // A hollow red ellipse round the day's number: 3 pixels in from the cell's left, 2 from its
  // right, a pixel in from its top and bottom, so it circles the number and does not cross it.
  painter->save();
  painter->setPen(QPen(QColor(255, 0, 0), 1));
  painter->setBrush(Qt::NoBrush);
  // The std::max keeps the ellipse at least one pixel wide and high in tiny cells.
  painter->drawEllipse(QRect(rect.left() + 3, rect.top() + 1, std::max(1, rect.width() - 6), std::max(1, rect.height() - 3)));
  painter->restore();
  // painted_ is mutable because paintCell is const.
  painted_[date] = rect;
}

DateDialog::DateDialog(QWidget* parent, QDate reference) : QDialog(parent), reference_(reference) {
  setObjectName("dateDialog");
  setWindowTitle("Date");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(10, 10, 10, 10);
  calendar_ = new DayCalendar(this);
  QFont f("Arial");
  f.setPixelSize(15);
  calendar_->setFont(f);
  calendar_->setMinimumSize(calendar_->minimumSizeHint());
  calendar_->setSelectedDate(reference);
  // No masks yet, so no day is circled until SetDayMasks arrives.
  calendar_->SetMasks(reference, std::nullopt);
  layout->addWidget(calendar_, 0, Qt::AlignHCenter | Qt::AlignTop);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName("ok");
  buttons->button(QDialogButtonBox::Cancel)->setObjectName("cancel");
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    // The day text is emitted before the dialog closes.
    emit DateChosen(QString::fromStdString(DateDialogDayText(calendar_->selectedDate())));
    accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void DateDialog::SetDayMasks(const std::array<uint32_t, 3>& masks) { calendar_->SetMasks(reference_, masks); }

}  // namespace dvr::viewer
