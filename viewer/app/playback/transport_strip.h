// The transport strip of local playback under the video area: play/pause, stop, fast and step
// buttons, the fast-forward factor, the position trackbar (0..1000) and the play time, with the
// print and snapshot buttons beside it. It shows what the selected pane's local player does and
// hands the user's input on as commands (by id) and trackbar moves.
//
// Threads: the user-interface thread only.
#pragma once

#include <QObject>
#include <functional>
#include <map>

class QComboBox;
class QLabel;
class QSlider;
class QWidget;

namespace dvr::viewer {

class BitmapButton;

// Images of the strip's buttons by their bitmap ids.
enum StripBitmap : int {
  kBmpPlay = 147,
  kBmpPause = 261,
  kBmpFastActive = 244,
  kBmpFastIdle = 245,
  kBmpStopPressed = 253,
  kBmpStop = 254,
  kBmpSnapshotPressed = 255,
  kBmpSnapshot = 256,
  kBmpStepPressed = 259,
  kBmpStep = 260,
  kBmpOpenPressed = 368,
  kBmpOpen = 370,
  kBmpPrint = 371,
  kBmpFastFree = 410,
  kBmpStepFree = 411,
  kBmpPlayFree = 413,
  kBmpStopFree = 415,
};

class TransportStrip final : public QObject {
  Q_OBJECT
 public:
  // The controls become children of `window`, placed for a screen of the given size. `run`
  // carries out a command by id (the window's login gate included).
  TransportStrip(QWidget* window, int screenWidth, int screenHeight, std::function<void(int id)> run);

  // The look of a free pane at start: time 00:00:00 at position 0, the combo, trackbar and time
  // disabled, idle images, print and snapshot hidden.
  void ShowIdle();
  // A local player is selected: every control shown and enabled.
  void ShowLocal(bool playing, bool fast);
  // Any other pane: the local controls hidden.
  void Hide();

  // The image of one of the strip's buttons (play/pause, stop, fast, step, print, snapshot, open).
  void SetImage(int commandId, int bitmap);
  int Image(int commandId) const;

  void SetTime(const QString& text);
  // Moves the trackbar without it counting as the user's move.
  void SetPosition(int position);
  // 2, 3 or 4: the combo's factor.
  int SpeedFactor() const;
  void SetSpeedFactor(int factor);
  bool Dragging() const { return dragging_; }

  BitmapButton* Button(int commandId) const;
  QSlider* Trackbar() const { return bar_; }
  QComboBox* SpeedCombo() const { return combo_; }
  QLabel* TimeText() const { return time_; }

 signals:
  // The user moved the trackbar: `thumbTrack` while the thumb is dragged, false when it lands
  // (released, clicked or keyed).
  void PositionChosen(bool thumbTrack, int position);

 private:
  BitmapButton* MakeButton(int id, int bitmap, const char* name, int W, int H);

  QWidget* window_;
  std::function<void(int)> run_;
  std::map<int, BitmapButton*> buttons_;
  std::map<int, int> images_;
  QComboBox* combo_ = nullptr;
  QSlider* bar_ = nullptr;
  QLabel* time_ = nullptr;
  bool dragging_ = false;
  bool moving_ = false;  // SetPosition is moving the trackbar
};

}  // namespace dvr::viewer
