// Rewindor's main window: menu, tools and transport toolbars, the picture, the position and
// volume sliders, the status text, and the full-screen window. It owns the one DvrPlayer of the
// open file and drives it on the window's thread.
//
// Threads: everything here runs on the window's thread, and nothing here waits on a file, a join
// or a sleep. The player opens and reads its file on its own reader thread and reaches the window
// only through WindowSink (window_sink.h): the picture through LatestPicture and one queued
// repaint, the open, the end of the file, a missing picture and clip events as queued signals with
// the player's serial. A replaced or closed player is stopped at once and handed to the
// "player-retirer" thread that joins its reader; snapshots and prints are written by the
// StillWriter's thread. The window's destructor joins both.
#pragma once

#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "display/latest_picture.h"
#include "display/snapshot_image.h"
#include "platform/clock.h"
#include "platform/retirer.h"
#include "player/app/elided_label.h"
#include "player/app/full_screen_window.h"
#include "player/app/player_commands.h"
#include "display/still_writer.h"
#include "player/app/video_renderer.h"
#include "player/app/window_sink.h"
#include "player/dvr_player.h"
#include "decoding/audio/sound_output.h"

class QPrinter;
class QVBoxLayout;

namespace dvr::player {

struct PlayerWindowSetup {
  SoundOutput* audio = nullptr;               // the process's sound; null: none
  Clock* clock = nullptr;                     // pacing (tests); null: the system clock
  RendererKind renderer = RendererKind::Painter;
  std::filesystem::path clipFolder = ".";     // where clips go: the folder Rewindor was started in
  std::filesystem::path snapshotFolder;       // where the save dialog starts
};

// "mm:ss / MM:SS": a position and the file's length.
QString TwoDigitTime(std::uint64_t ms, int totalMinutes, int totalSeconds);

// The picture area a window shows a picture in: `picture` itself, made smaller keeping its aspect
// ratio where the window around it (`chrome` more) would not fit into `available`.
QSize FitPictureArea(QSize picture, QSize chrome, QSize available);

class PlayerWindow final : public QMainWindow {
  Q_OBJECT
 public:
  explicit PlayerWindow(PlayerWindowSetup setup, QWidget* parent = nullptr);
  ~PlayerWindow() override;

  // Runs a command by id; false for an id the window does not know.
  bool RunCommand(int id);
  // A dropped file or the command line's file: opened and played; nothing for an empty path.
  void OpenFileByPath(const QString& path);
  // Any thread: one repaint of the pictures is queued unless one is already waiting.
  void RequestRepaint();

  // What tests and the program look at.
  int ButtonStateOf(int id) const;
  bool MenuItemEnabled(int id) const;
  bool MenuItemChecked(int id) const;
  QString StatusText() const;
  // The status text as it is shown (its end, when the whole does not fit).
  QString ShownStatusText() const;
  QString TimeText() const;
  int Volume() const { return volume_; }
  bool Muted() const { return muted_; }
  bool FullScreenOn() const { return fullScreenOn_; }
  bool ProgressTimerRunning() const { return progressTimer_.isActive(); }
  bool SmallLayout() const { return smallLayout_; }
  DvrPlayer* Player() const { return player_.get(); }
  VideoRenderer* Renderer() const { return renderer_; }
  FullScreenWindow* FullScreen() const { return fullScreen_.get(); }
  const LatestPicture& Picture() const { return latest_; }
  QString LastMessage() const { return lastMessage_; }
  std::uint32_t DurationMs() const { return durationMs_; }
  StillWriter& Stills() { return *stills_; }

  // Dialogs, replaceable by tests: the file to open (empty: cancelled), the snapshot's name
  // (empty: cancelled), each starting in `startFolder`, and the print dialog (false: cancelled).
  std::function<QString(const QString& startFolder)> chooseOpenFile;
  std::function<QString(const QString& startFolder)> chooseSnapshotFile;
  std::function<bool(QPrinter& printer)> confirmPrint;

 signals:
  // The reader's events, posted as queued signals with the player's serial.
  void fileOpened(quint64 serial, bool ok, const QString& error, quint32 durationMs);
  // `refused`: what the decoder refused of the stream ("quarter-pel motion"), empty when nothing.
  void noPicture(quint64 serial, const QString& refused);
  void refused(quint64 serial, const QString& what);
  void damaged(quint64 serial, quint32 afterMs, quint32 resumeMs);
  void playbackEnded(quint64 serial);
  void clipEvent(quint64 serial, int kind, const QString& path, const QString& reason);
  // A message shown to the user (also as a non-modal box).
  void messageShown(const QString& text);
  // A reader thread asks for one repaint (carries nothing: the picture waits in LatestPicture).
  void repaintRequested();

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  // Building (player_window_build.cpp).
  void BuildCentre();
  void BuildPositionRow(QWidget* centre, QVBoxLayout* column);
  void BuildTransportRow(QWidget* centre, QVBoxLayout* column);
  void BuildMenus();
  void BuildToolbars();
  void BuildCommands();
  QAction* AddCommandAction(QMenu* menu, int id, const QString& text);
  QAction* AddButton(QToolBar* bar, int id, const QString& text, QStyle::StandardPixmap icon);
  QAction* AddButton(QToolBar* bar, int id, const QString& text, const QIcon& icon);

  void SetButton(int id, int state);
  void GreyPlayControls();
  void EnablePlayControls();
  void ControlsAsStopped();
  void SetStatus(const QString& text);
  QString StateStatusText() const;
  void ResetPositionDisplay();
  void RestartProgressTimer();

  void OnPlay();
  void OnPause();
  void OnStop();
  void OnForward();
  void OnSpeed(int code);
  void OnStep();
  void OnRecordToggle();
  void OnMute();
  void OnVolume(int delta);
  void ApplyVolume(int volume);
  void OnFileOpen();
  // Where the open dialog starts: the folder of the open file, else the one Rewindor started in.
  QString OpenStartFolder() const;
  void OnFileClose();
  void OnExit();
  void OnAbout();
  void OnProgressTimer();
  void OnFileOpened(quint64 serial, bool ok, const QString& error, quint32 durationMs);
  void OnNoPicture(quint64 serial, const QString& refused);
  void OnRefused(quint64 serial, const QString& what);
  void OnDamaged(quint64 serial, quint32 afterMs, quint32 resumeMs);
  void OnPlaybackEnded(quint64 serial);
  void OnClipEvent(quint64 serial, int kind, const QString& path, const QString& reason);
  void ToggleFromClick();
  void ShowMessage(const QString& text);

  // Layout and full screen (player_window_layout.cpp).
  void RepaintPictures();
  // The layout for the shown picture's size: small (352 x 288) up to 352 pixels wide, else the
  // picture's size, fitted to the screen.
  void ApplyDisplayMode(bool small, QSize picture);
  void EnterFullScreen();
  void LeaveFullScreen();

  // Opens `path` with a new player (the old one retired); play starts through StartPlaying.
  void OpenWithNewPlayer(const QString& path);
  void RetirePlayer();

  // Stills (player_window_stills.cpp): pause a running player for a still; restore afterwards.
  struct Resume {
    bool wasPlaying = false;
    bool wasFast = false;
    std::int32_t speed = kSpeedNormal;
  };
  Resume PauseForStill();
  void ResumeAfterStill(const Resume& r);
  // The picture shown as a still; without one, the user is told `noPicture` and the player resumed.
  std::optional<BgrImage> TakeStillImage(const Resume& resume, const QString& noPicture);
  void OnSaveBmp();
  void OnPrint();

  PlayerWindowSetup setup_;
  std::map<int, std::function<void()>> commands_;
  std::map<int, QAction*> buttons_;
  std::map<int, QAction*> menuItems_;
  ElidedLabel* status_ = nullptr;
  QLabel* timeLabel_ = nullptr;
  QSlider* positionSlider_ = nullptr;
  QSlider* volumeSlider_ = nullptr;
  QToolButton* muteIcon_ = nullptr;
  VideoRenderer* renderer_ = nullptr;
  std::unique_ptr<FullScreenWindow> fullScreen_;
  QTimer progressTimer_;
  std::atomic<bool> repaintPending_{false};  // a repaint is queued and not yet run

  LatestPicture latest_;
  std::unique_ptr<WindowSink> sink_;
  std::unique_ptr<DvrPlayer> player_;
  quint64 serial_ = 0;
  QString path_;
  std::uint32_t durationMs_ = 0;
  int totalMinutes_ = 0, totalSeconds_ = 0;
  int volume_ = kVolumeStart;
  bool muted_ = false;
  bool recordRequested_ = false;
  bool sliderDragging_ = false;
  bool smallLayout_ = true;
  QSize laidOutFor_;  // the picture size the layout was made for
  bool fullScreenOn_ = false;
  QString lastClipPath_;
  QString clipFailure_;  // why the clip of the current Record request failed; empty when none did
  QString lastMessage_;
  QPointer<QWidget> messageBox_;

  std::unique_ptr<StillWriter> stills_;
  // Declared last: the retired players and their sinks call into this window, so they go first.
  platform::Retirer retirer_{"player-retirer"};
};

}  // namespace dvr::player
