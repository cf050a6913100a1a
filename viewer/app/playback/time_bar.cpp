/*
 * Shows a day of recordings per camera and drives remote playback from it. LoadIndex gives each
 * camera a slot holding its spans in time order. Ticking a camera's box creates its remote player
 * and plays the span under the position line. A one-second timer makes the line follow the first
 * shown picture and starts cameras waiting for their next span. Dragging the line or pressing the
 * mouse is refused while a copy runs. Each slot keeps its span index, the next start it waits for
 * and a player state (0 stopped, 2 playing), and PlaySpan, PlayAt, JumpToNextSpans and OnTimer all
 * read and change them.
 */
#include "viewer/app/playback/time_bar.h"

#include <QCheckBox>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>

#include "viewer/app/playback/remote_playback.h"

namespace dvr::viewer {
namespace {

// Shown when the left button is pressed on the bar while any copy runs, since moving the line
// would restart the players being copied.
constexpr const char* kStopRecordingFirst = "Please stop recording first !";
constexpr int kBoxWidth = 12;
constexpr int kBoxSlotWidth = kBoxWidth + 4;  // a check box with its margin, at the left of its row
constexpr int kScrollWidth = 16;
const QColor kBackground(250, 250, 250);
const QColor kHeader(212, 208, 200);
const QColor kGrid(160, 160, 160);

}  // namespace

// A 1024-wide window gets a fixed rectangle; any other size is proportional, e.g. 800 x 600 gives
// QRect(21, 534, 440, 60).
QRect TimeBarGeometry(int W, int H) {
  if (W == 1024) return QRect(8, 671, 600, 94);
  return QRect(21, H * 890 / 1000, W * 550 / 1000, H * 100 / 1000);
}

// Cameras are clamped to 0..kTimeBarSlots. The scroll bar exists only when there are more cameras
// than rows. The geometry is set before LayOutChildren, which sizes the children from width() and
// height(). The timer starts at once, so its first tick plays at second 0 whatever index has been
// loaded by then.
TimeBar::TimeBar(QWidget* parent, int cameras, std::string dayText, PlaybackGetter playback, Notifier notify,
                 QRect geometry)
    : QWidget(parent),
      dayText_(std::move(dayText)),
      cameras_(std::clamp(cameras, 0, kTimeBarSlots)),
      playback_(std::move(playback)),
      notify_(std::move(notify)) {
  setObjectName("timeBar");
  setAttribute(Qt::WA_OpaquePaintEvent);
  setCursor(Qt::ArrowCursor);
  allBox_ = new QCheckBox(this);
  allBox_->setObjectName("timeBarAll");
  // Box 0 stands for the "all" box; row boxes pass r + 1, which OnCheckBox maps through firstRow_
  // to a slot.
  connect(allBox_, &QCheckBox::clicked, this, [this] { if (!refreshing_) OnCheckBox(0); });
  for (int r = 0; r < kTimeBarRows; ++r) {
    auto* box = new QCheckBox(this);
    box->setObjectName(QStringLiteral("timeBarRow%1").arg(r + 1));
    box->setVisible(r < cameras_);
    connect(box, &QCheckBox::clicked, this, [this, r] { if (!refreshing_) OnCheckBox(r + 1); });
    rowBoxes_[static_cast<size_t>(r)] = box;
  }
  scroll_ = new QScrollBar(Qt::Vertical, this);
  scroll_->setObjectName("timeBarScroll");
  scroll_->setRange(0, std::max(0, cameras_ - kTimeBarRows));
  scroll_->setPageStep(kTimeBarRows);
  scroll_->setVisible(cameras_ > kTimeBarRows);
  connect(scroll_, &QScrollBar::actionTriggered, this, [this](int action) {
    // The first row moves by the bar's own rules, not by the scroll bar's steps.
    switch (action) {
      case QAbstractSlider::SliderSingleStepSub: OnScroll(ScrollAction::LineUp); break;
      case QAbstractSlider::SliderSingleStepAdd: OnScroll(ScrollAction::LineDown); break;
      case QAbstractSlider::SliderPageStepSub: OnScroll(ScrollAction::PageUp); break;
      case QAbstractSlider::SliderPageStepAdd: OnScroll(ScrollAction::PageDown); break;
      case QAbstractSlider::SliderMove: OnScroll(ScrollAction::Thumb, scroll_->sliderPosition()); break;
      default: return;
    }
    // The slider is put back on firstRow_, so it shows the row ScrollFirstRow chose rather than
    // Qt's own step.
    scroll_->setSliderPosition(firstRow_);
  });
  setGeometry(geometry);
  LayOutChildren();
  timer_ = new QTimer(this);
  timer_->setInterval(1000);
  connect(timer_, &QTimer::timeout, this, &TimeBar::OnTimer);
  timer_->start();
  show();
  raise();
}

TimeBar::~TimeBar() = default;

// The scroll bar's strip is taken off the width, so seconds map only onto the area left of it.
TimeScale TimeBar::Scale() const {
  TimeScale s = scale_;
  s.width = width() - (scroll_->isVisible() ? kScrollWidth : 0);
  return s;
}

// A negative camera never matches, although free slots hold a negative camera.
int TimeBar::SlotOfCamera(int camera) const {
  for (int i = 0; i < kTimeBarSlots; ++i)
    if (slots_[static_cast<size_t>(i)].camera == camera && camera >= 0) return i;
  return -1;
}

void TimeBar::LayOutChildren() {
  const int row = RowHeight();
  allBox_->setGeometry(0, 0, kBoxSlotWidth, row);
  for (int r = 0; r < kTimeBarRows; ++r) rowBoxes_[static_cast<size_t>(r)]->setGeometry(0, (r + 1) * row, kBoxSlotWidth, row);
  scroll_->setGeometry(width() - kScrollWidth, 0, kScrollWidth, height());
}

void TimeBar::resizeEvent(QResizeEvent*) {
  LayOutChildren();
  // Without a position the line keeps its pixel; otherwise it is placed again for the new width.
  cursorX_ = position_ == kNoPosition ? cursorX_ : static_cast<int>(Scale().XOf(position_));
}

// Recorder cameras are 1-based here. A camera already holding a slot is skipped, so slots fill in
// the order of first answers, not by camera number. Entries SpanFromIndexEntry rejects are
// dropped, and the loop ends once no slot is free.
void TimeBar::LoadIndex(const RecordingIndexReply& reply) {
  for (const RecordingIndexBlock& block : reply.blocks) {
    const int camera = static_cast<int>(block.camera) - 1;
    if (camera < 0 || camera >= kTimeBarSlots) continue;
    if (SlotOfCamera(camera) >= 0) continue;  // a repeated answer for the camera changes nothing
    auto free = std::find_if(slots_.begin(), slots_.end(), [](const TimeBarSlot& s) { return s.camera < 0; });
    if (free == slots_.end()) break;
    free->camera = camera;
    for (const RecordingIndexEntry& e : block.entries)
      if (auto span = SpanFromIndexEntry(e)) InsertSpan(free->spans, *span);
  }
  update();
}

bool TimeBar::RecordingRuns() const {
  RemotePlaybackControl* p = Playback();
  return p && p->CopiesRunning() > 0;
}

// Stops the player without closing it, so the pane stays the camera's; a slot already stopped
// makes no call.
void TimeBar::StopSlotPlayer(int slot) {
  TimeBarSlot& s = slots_[static_cast<size_t>(slot)];
  if (s.playerState == 0) return;
  s.playerState = 0;
  if (RemotePlaybackControl* p = Playback()) p->StopRemotePlayerOfCamera(s.camera);
}

// A negative offset plays from 0, and the span's start second goes with the request. On failure
// the slot waits for the next span (current and nextStart), or for nothing when this was the last
// one (current -1).
bool TimeBar::PlaySpan(int slot, int span, int64_t offset) {
  TimeBarSlot& s = slots_[static_cast<size_t>(slot)];
  const RecordingSpan& r = s.spans[static_cast<size_t>(span)];
  s.current = span;
  s.nextStart = kNoPosition;
  RemotePlaybackControl* p = Playback();
  const bool played =
      p && p->PlayRemoteRecording(SpanRecorderPath(r, dayText_, s.camera + 1), static_cast<uint32_t>(std::max<int64_t>(offset, 0)),
                                  s.camera, static_cast<uint32_t>(r.Start()));
  s.playerState = played ? 2 : 0;
  if (!played) {
    // A file that could not be opened leaves the camera waiting for the one after it.
    const size_t next = static_cast<size_t>(span) + 1;
    s.current = next < s.spans.size() ? static_cast<int>(next) : -1;
    s.nextStart = next < s.spans.size() ? s.spans[next].Start() : kNoPosition;
  }
  return played;
}

// Spans are in start order, so the first span starting after the second is the one to wait for.
// Example: spans 1200..2400 and 18000..; second 3000 passes the first, setting betweenSpans, then
// stops the player and waits with nextStart 18000. A second after every span clears betweenSpans
// and the wait.
bool TimeBar::PlayAt(int slot, int64_t second) {
  if (slot < 0 || slot >= kTimeBarSlots) return false;
  TimeBarSlot& s = slots_[static_cast<size_t>(slot)];
  if (s.camera < 0) return false;
  for (size_t i = 0; i < s.spans.size(); ++i) {
    const RecordingSpan& r = s.spans[i];
    if (r.Start() > second) {
      StopSlotPlayer(slot);
      s.current = static_cast<int>(i);
      s.nextStart = r.Start();
      return false;
    }
    if (r.Contains(second)) return PlaySpan(slot, static_cast<int>(i), second - r.Start());
    s.betweenSpans = true;
  }
  s.betweenSpans = false;
  s.current = -1;
  s.nextStart = kNoPosition;
  StopSlotPlayer(slot);
  return false;
}

void TimeBar::MoveLineTo(int64_t second) {
  cursorX_ = static_cast<int>(std::clamp<int64_t>(Scale().XOf(second), 0, width()));
  update();
}

// The position is clamped to 0..86399. The result is true when at least one ticked camera started.
bool TimeBar::PlayAllAt(int64_t second) {
  position_ = std::clamp<int64_t>(second, 0, kSecondsPerDay - 1);
  MoveLineTo(position_);
  bool any = false;
  for (int i = 0; i < kTimeBarSlots; ++i) {
    if (!slots_[static_cast<size_t>(i)].ticked) continue;
    if (PlayAt(i, position_)) any = true;
  }
  return any;
}

// Finds the earliest next start among ticked, stopped, waiting slots. Only slots waiting for
// exactly that start play, from offset 0; the line moves to it, and later ones stay for OnTimer.
bool TimeBar::JumpToNextSpans() {
  int64_t next = kNoPosition;
  for (const TimeBarSlot& s : slots_)
    if (s.ticked && s.current >= 0 && s.playerState == 0) next = std::min(next, s.nextStart);
  if (next >= kNoPosition) return false;
  bool any = false;
  for (int i = 0; i < kTimeBarSlots; ++i) {
    TimeBarSlot& s = slots_[static_cast<size_t>(i)];
    if (!s.ticked || s.current < 0 || s.playerState != 0 || s.nextStart != next) continue;
    const int64_t start = s.spans[static_cast<size_t>(s.current)].Start();
    if (PlaySpan(i, s.current, 0)) {
      any = true;
      position_ = start;
      MoveLineTo(start);
    }
  }
  return any;
}

// A position after every span leaves betweenSpans false, so nothing jumps.
bool TimeBar::JumpIfBetweenSpans() {
  for (const TimeBarSlot& s : slots_)
    if (s.ticked && s.betweenSpans) return JumpToNextSpans();
  return false;
}

// Ticking needs spans and a created player; when either fails the slot stays unticked, and
// RefreshBoxes then clears the box. A lone camera ticked by its own row box jumps to its next span
// when nothing lies under the line. The all box makes that jump once, in OnCheckBox. Unticking
// closes the player.
void TimeBar::TickSlot(int slot, bool on, bool fromAllBox) {
  TimeBarSlot& s = slots_[static_cast<size_t>(slot)];
  if (s.camera < 0 || s.ticked == on) return;
  RemotePlaybackControl* p = Playback();
  if (on) {
    if (s.spans.empty() || !p || !p->CreateRemotePlayer(s.camera)) return;  // the box is cleared again
    s.ticked = true;
    ++tickedCount_;
    if (position_ == kNoPosition) position_ = 0;
    if (!PlayAt(slot, position_) && !fromAllBox && !allBox_->isChecked() && tickedCount_ == 1) JumpToNextSpans();
  } else {
    s.ticked = false;
    s.playerState = 0;
    s.betweenSpans = false;
    --tickedCount_;
    if (p) p->CloseRemotePlayer(s.camera);
  }
}

void TimeBar::OnCheckBox(int box) {
  if (box == 0) {
    const bool on = allBox_->isChecked();
    bool any = false;
    for (int i = 0; i < cameras_; ++i) {
      TickSlot(i, on, true);
      any = any || slots_[static_cast<size_t>(i)].playerState == 2;
    }
    // Nothing at the line: every ticked camera goes to its next recording together.
    if (on && !any) JumpToNextSpans();
  } else if (box >= 1 && box <= kTimeBarRows) {
    // Row boxes are relative to the first shown row: box 2 with firstRow_ 3 is slot 4.
    const int slot = firstRow_ + box - 1;
    if (slot < cameras_) TickSlot(slot, rowBoxes_[static_cast<size_t>(box - 1)]->isChecked(), false);
  }
  RefreshBoxes();
  update();
}

void TimeBar::RefreshBoxes() {
  // The flag stops the box handlers from acting while the boxes are set from the slots.
  refreshing_ = true;
  for (int r = 0; r < kTimeBarRows; ++r) {
    const int slot = firstRow_ + r;
    QCheckBox* b = rowBoxes_[static_cast<size_t>(r)];
    b->setVisible(slot < cameras_);
    b->setChecked(slot < cameras_ && slots_[static_cast<size_t>(slot)].ticked);
  }
  refreshing_ = false;
}

void TimeBar::OnScroll(ScrollAction action, int thumbRow) {
  firstRow_ = ScrollFirstRow(action, firstRow_, cameras_, thumbRow);
  RefreshBoxes();
  update();
}

// The first tick without a position plays every ticked camera at 0, or jumps to their next spans.
void TimeBar::OnTimer() {
  if (position_ == kNoPosition) {
    position_ = 0;
    if (!PlayAllAt(0)) JumpToNextSpans();
  }
  RemotePlaybackControl* p = Playback();
  if (auto shown = p ? p->FirstActiveShownSecond() : std::nullopt) {
    position_ = std::min<int64_t>(*shown, kSecondsPerDay - 1);
    bool moveNow = false;
    // Zoomed, the two-hour window moves on once the position reaches its end.
    if (scale_.zoomed && position_ >= int64_t{scale_.zoomStartHour} * 3600 + 7200) {
      scale_.zoomStartHour = ZoomStartHour(position_);
      moveNow = true;
    }
    // The line moves every 31st tick normally; in CIF mode the counter goes 15, 30, 45, so every
    // third tick.
    lineCounter_ += p->CifMode() ? 15 : 1;
    if (lineCounter_ > 30) {
      lineCounter_ = 0;
      moveNow = true;
    }
    if (moveNow && !dragging_) MoveLineTo(position_);
    if (moveNow) update();
  }
  // Cameras waiting between recordings start when the line reaches their next one.
  for (int i = 0; i < kTimeBarSlots; ++i) {
    TimeBarSlot& s = slots_[static_cast<size_t>(i)];
    // A waiting camera starts once the position reaches its next start, at the offset the line has
    // already passed into that span.
    if (!s.ticked || s.playerState != 0 || s.current < 0 || position_ < s.nextStart) continue;
    const int64_t start = s.spans[static_cast<size_t>(s.current)].Start();
    PlaySpan(i, s.current, position_ - start);
  }
}

bool TimeBar::BeginDrag(int x, int y) {
  // Only a press within 4 pixels of the line and inside the hour row starts a drag.
  if (std::abs(x - cursorX_) > 4 || y < 0 || y >= RowHeight()) return false;
  dragging_ = true;
  grabMouse();
  return true;
}

void TimeBar::Drag(int x) {
  if (!dragging_) return;
  cursorX_ = static_cast<int>(std::clamp<int64_t>(x, kTimeBarLabelWidth, kTimeBarLabelWidth + Scale().ScaleWidth()));
  update();
}

void TimeBar::EndDrag(int x) {
  if (!dragging_) return;
  dragging_ = false;
  releaseMouse();
  // Plays at the second under the release; when nothing starts, cameras between spans move to
  // their next ones.
  if (!PlayAllAt(Scale().SecondAt(x))) JumpIfBetweenSpans();
}

void TimeBar::ToggleZoom() {
  if (position_ == kNoPosition) position_ = 0;
  // The window starts at the position's hour, but no later than 22, so the two hours stay within
  // the day.
  scale_.zoomStartHour = ZoomStartHour(position_);
  scale_.zoomed = !scale_.zoomed;
  MoveLineTo(position_);
}

// Called when a camera's playback ends: the slot is marked stopped, and the next span plays from 0
// if the camera is ticked and has one.
bool TimeBar::PlayNextSpan(int camera) {
  const int slot = SlotOfCamera(camera);
  if (slot < 0) return false;
  TimeBarSlot& s = slots_[static_cast<size_t>(slot)];
  s.playerState = 0;
  if (!s.ticked || s.current < 0 || s.current + 1 >= static_cast<int>(s.spans.size())) return false;
  return PlaySpan(slot, s.current + 1, 0);
}

void TimeBar::ReplayAtPosition() {
  // A drag in progress is ended and its mouse grab released before the line's position is played
  // again.
  if (dragging_) {
    dragging_ = false;
    releaseMouse();
  }
  if (!PlayAllAt(position_ == kNoPosition ? 0 : position_)) JumpIfBetweenSpans();
}

// Unlike TickSlot, this closes no player and keeps the slot's span and wait.
void TimeBar::UncheckCamera(int camera) {
  const int slot = SlotOfCamera(camera);
  if (slot < 0) return;
  TimeBarSlot& s = slots_[static_cast<size_t>(slot)];
  if (s.ticked) --tickedCount_;
  s.ticked = false;
  s.playerState = 0;
  RefreshBoxes();
  update();
}

// Passing fromAllBox keeps TickSlot from jumping; the all box is cleared under the flag so it
// triggers nothing.
void TimeBar::CloseAllPlayers() {
  for (int i = 0; i < kTimeBarSlots; ++i)
    if (slots_[static_cast<size_t>(i)].ticked) TickSlot(i, false, true);
  refreshing_ = true;
  allBox_->setChecked(false);
  refreshing_ = false;
  RefreshBoxes();
  update();
}

void TimeBar::mousePressEvent(QMouseEvent* e) {
  const QPoint p = e->position().toPoint();
  // Zoom toggles even while a copy runs; only the line is held then.
  if (e->button() == Qt::RightButton) {
    ToggleZoom();
    return;
  }
  if (e->button() != Qt::LeftButton) return;
  if (RecordingRuns()) {
    if (notify_) notify_("Error", QString::fromUtf8(kStopRecordingFirst));
    return;
  }
  BeginDrag(p.x(), p.y());
}

void TimeBar::mouseMoveEvent(QMouseEvent* e) {
  if (!RecordingRuns()) Drag(e->position().toPoint().x());
}

void TimeBar::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && !RecordingRuns()) EndDrag(e->position().toPoint().x());
}

// Grid lines mark 24 hours of the day width even when zoomed; zoomed, 12 short ticks mark ten
// minutes each.
void TimeBar::paintEvent(QPaintEvent*) {
  QPainter g(this);
  const TimeScale scale = Scale();
  const int W = scale.width;
  const int H = height();
  const int row = RowHeight();
  const int64_t sw = scale.ScaleWidth();
  g.fillRect(rect(), kBackground);
  g.fillRect(QRect(0, 0, W, row), kHeader);

  // Hour scale.
  g.setPen(Qt::black);
  QFont f = font();
  f.setPixelSize(std::max(8, row - 6));
  g.setFont(f);
  g.drawText(QRect(0, 0, kTimeBarLabelWidth, row), Qt::AlignCenter, "all");
  const int hours = scale.zoomed ? 2 : 24;
  const int64_t step = sw / hours;
  for (int i = 0; i < hours; ++i) {
    const int x = static_cast<int>(kTimeBarLabelWidth + i * step);
    g.setPen(kGrid);
    g.drawLine(x, 0, x, row);
    g.setPen(Qt::black);
    g.drawText(QRect(x, 0, static_cast<int>(step), row), Qt::AlignCenter,
               QString::number(scale.zoomed ? scale.zoomStartHour + i : i));
  }
  g.setPen(kGrid);
  for (int i = 0; i < 24; ++i) {
    const int x = static_cast<int>(kTimeBarLabelWidth + i * sw / 24);
    g.drawLine(x, row, x, H);
  }
  if (scale.zoomed)
    for (int i = 0; i < 12; ++i) {
      const int x = static_cast<int>(kTimeBarLabelWidth + i * sw / 12);
      g.drawLine(x, row / 2, x, row);
    }

  // Camera rows and their spans. A row's label stands between its check box and the scale, in
  // the hour scale's font made smaller where the longest label would not fit there (drawn
  // unclipped, so a label too wide would show under its box rather than lose its first letters).
  const QRect labelBox(kBoxSlotWidth, 0, kTimeBarLabelWidth - 2 - kBoxSlotWidth, row);
  QFont labelFont = f;
  // The label font shrinks a pixel at a time, to no less than 6, until "cam 36" fits the label
  // box.
  while (labelFont.pixelSize() > 6 && QFontMetrics(labelFont).horizontalAdvance("cam 36") > labelBox.width())
    labelFont.setPixelSize(labelFont.pixelSize() - 1);
  for (int r = 1; r <= kTimeBarRows; ++r) {
    const int top = r * row;
    g.setPen(kGrid);
    g.drawLine(0, top, W, top);
    const int slot = firstRow_ + r - 1;
    if (slot >= kTimeBarSlots) continue;
    const TimeBarSlot& s = slots_[static_cast<size_t>(slot)];
    if (s.camera < 0) continue;
    g.setPen(Qt::black);
    g.setFont(labelFont);
    g.drawText(labelBox.translated(0, top), Qt::AlignRight | Qt::AlignVCenter | Qt::TextDontClip, QStringLiteral("cam %1").arg(s.camera + 1));
    for (const RecordingSpan& span : s.spans) {
      const auto bar = scale.SpanBar(span);
      // Spans SpanBar cannot place, or starting right of the drawn width, are skipped; kind 1 is
      // red and the rest blue.
      if (!bar || bar->left > W) continue;
      g.fillRect(QRect(static_cast<int>(bar->left), top + 3, static_cast<int>(std::min<int64_t>(bar->width, W)), row - 3),
                 span.kind == 1 ? QColor(255, 0, 0) : QColor(0, 0, 255));
    }
  }

  // The position line, with its handle in the upper half of the hour row.
  g.setPen(QColor(0, 255, 0));
  g.drawLine(cursorX_, row, cursorX_, H);
  // The handle is 16 pixels wide around the line, in the upper half of the hour row.
  g.fillRect(QRect(cursorX_ - 8, 0, 16, row / 2), QColor(0, 255, 0));
}

}  // namespace dvr::viewer
