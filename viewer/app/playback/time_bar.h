// The time bar below the video area: per camera of the searched day a row of the recordings the
// recorder holds, on a 24-hour scale (or two hours, zoomed by a right click), with a green
// position line. Ticking a camera's box plays its recording at the line; dragging the line plays
// every ticked camera from there; when a file ends the camera's next recording follows.
//
// Threads: the user-interface thread only. Index replies reach it parsed and queued; the remote
// players are driven through RemotePlaybackControl, whose calls return without waiting.
#pragma once

#include <QWidget>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "viewer/app/playback/time_bar_geometry.h"

class QCheckBox;
class QScrollBar;
class QTimer;

namespace dvr::viewer {

class RemotePlaybackControl;

// One camera of the time bar.
struct TimeBarSlot {
  std::vector<RecordingSpan> spans;  // ascending start
  int camera = -1;                   // 0-based; -1 = free slot
  int current = -1;                  // index of the current span, -1 none
  int64_t nextStart = kNoPosition;   // second of day the current span waits for
  bool ticked = false;
  int playerState = 0;               // 0 none, 2 playing
  bool betweenSpans = false;
};

// Where the time bar sits: 600 x 94 at (8, 671) on a 1024-wide screen, else a strip near the
// bottom of the screen.
QRect TimeBarGeometry(int screenWidth, int screenHeight);

class TimeBar final : public QWidget {
  Q_OBJECT
 public:
  using PlaybackGetter = std::function<RemotePlaybackControl*()>;
  using Notifier = std::function<void(const QString& title, const QString& text)>;

  TimeBar(QWidget* parent, int cameras, std::string dayText, PlaybackGetter playback, Notifier notify,
          QRect geometry);
  ~TimeBar() override;

  const std::string& DayText() const { return dayText_; }
  int Cameras() const { return cameras_; }
  const TimeBarSlot& Slot(int slot) const { return slots_[static_cast<size_t>(slot)]; }
  int SlotOfCamera(int camera) const;  // -1 when no slot holds it
  int64_t Position() const { return position_; }
  int CursorX() const { return cursorX_; }
  bool Zoomed() const { return scale_.zoomed; }
  int ZoomStart() const { return scale_.zoomStartHour; }
  int FirstRow() const { return firstRow_; }
  int TickedCount() const { return tickedCount_; }
  TimeScale Scale() const;  // the scale at the current client width
  int RowHeight() const { return height() / (kTimeBarRows + 1); }
  QCheckBox* RowBox(int row) const { return rowBoxes_[static_cast<size_t>(row)]; }  // 0..3
  QCheckBox* AllBox() const { return allBox_; }
  QScrollBar* ScrollBar() const { return scroll_; }

  // One camera block per entry of the reply: each fills the first free slot (cameras 1..36; a
  // camera that has a slot already keeps it), its spans in time order.
  void LoadIndex(const RecordingIndexReply& reply);

  void OnCheckBox(int box);  // 0 the "all" box, 1..4 the row boxes
  void OnScroll(ScrollAction action, int thumbRow = 0);
  void OnTimer();
  bool BeginDrag(int x, int y);
  void Drag(int x);
  void EndDrag(int x);
  void ToggleZoom();
  bool PlayAt(int slot, int64_t second);
  bool PlayAllAt(int64_t second);
  // The camera's file ended: its next span plays from its start. False when there is none.
  bool PlayNextSpan(int camera);
  void ReplayAtPosition();
  void UncheckCamera(int camera);
  // Unticks every camera and closes its player (the time bar is going, or hidden).
  void CloseAllPlayers();

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  RemotePlaybackControl* Playback() const { return playback_ ? playback_() : nullptr; }
  bool RecordingRuns() const;
  void TickSlot(int slot, bool on, bool fromAllBox);
  bool PlaySpan(int slot, int span, int64_t offset);
  void StopSlotPlayer(int slot);
  bool JumpToNextSpans();
  bool JumpIfBetweenSpans();
  void MoveLineTo(int64_t second);
  void RefreshBoxes();
  void LayOutChildren();

  std::string dayText_;
  int cameras_ = 0;
  PlaybackGetter playback_;
  Notifier notify_;
  std::array<TimeBarSlot, kTimeBarSlots> slots_;
  TimeScale scale_;
  int firstRow_ = 0;
  int cursorX_ = 50;
  int64_t position_ = kNoPosition;
  bool dragging_ = false;
  int lineCounter_ = 0;
  int tickedCount_ = 0;
  QCheckBox* allBox_ = nullptr;
  std::array<QCheckBox*, kTimeBarRows> rowBoxes_{};
  QScrollBar* scroll_ = nullptr;
  QTimer* timer_ = nullptr;
  bool refreshing_ = false;  // the boxes are being set from the slots, not by the user
};

}  // namespace dvr::viewer
