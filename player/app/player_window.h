// Rewindor's main window: menu, tools and transport toolbars, the picture, the position and
// volume sliders, the status text, and the full-screen window. It owns the one DvrPlayer of the
// open file and drives it on the window's thread.
//
// Threads: everything here runs on the window's thread. The player's reader thread reaches the
// window only through WindowSink, which stores the picture in LatestPicture (under its lock) and
// posts queued calls: a repaint, the end of the file (playbackEnded), clip events. A replaced or
// closed player is stopped at once and handed to a retiring thread that joins its reader, so the
// window never waits on a join or a sleep; the window's destructor joins the retiring threads.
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
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "player/app/latest_picture.h"
#include "player/app/player_commands.h"
#include "player/app/video_renderer.h"
#include "player/dvr_player.h"
#include "player/player_audio.h"

class QPrinter;

namespace dvr::player {

struct PlayerWindowSetup {
  PlayerAudio* audio = nullptr;               // the process's sound; null: none
  Clock* clock = nullptr;                     // pacing (tests); null: the system clock
  RendererKind renderer = RendererKind::Painter;
  std::filesystem::path clipFolder = ".";     // where clips go
  std::filesystem::path snapshotFolder;       // where the save dialog starts
};

class FullScreenWindow final : public QWidget {
 public:
  FullScreenWindow(const LatestPicture& source, RendererKind kind);
  VideoRenderer* renderer() const { return renderer_; }

 private:
  VideoRenderer* renderer_;
};

class PlayerWindow final : public QMainWindow {
  Q_OBJECT
 public:
  explicit PlayerWindow(PlayerWindowSetup setup, QWidget* parent = nullptr);
  ~PlayerWindow() override;

  // Runs a command by id; false for an id the window does not know.
  bool RunCommand(int id);
  // A dropped file or the command line's file: opened and played; nothing for an empty path.
  void OpenFileByPath(const QString& path);

  // What tests and the program look at.
  int ButtonStateOf(int id) const;
  bool MenuItemEnabled(int id) const;
  bool MenuItemChecked(int id) const;
  QString StatusText() const;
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

  // Dialogs, replaceable by tests: the file to open (empty: cancelled), the snapshot's name
  // (empty: cancelled), and the print dialog (false: cancelled).
  std::function<QString()> chooseOpenFile;
  std::function<QString(const QString& startFolder)> chooseSnapshotFile;
  std::function<bool(QPrinter& printer)> confirmPrint;

 signals:
  // The reader's end of the file, posted as a queued signal with the player's serial.
  void playbackEnded(quint64 serial);
  // The picture size after an open: at most 352 pixels wide, or wider.
  void smallPicture();
  void largePicture();
  void clipEvent(quint64 serial, int kind, const QString& path, const QString& reason);
  // A message shown to the user (also as a non-modal box).
  void messageShown(const QString& text);
  // A reader thread asks for one repaint (carries nothing: the picture waits in LatestPicture).
  void repaintRequested();

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  class WindowSink;

  void BuildMenus();
  void BuildToolbars();
  void BuildCentre();
  QAction* AddCommandAction(QMenu* menu, int id, const QString& text);
  QAction* AddButton(QToolBar* bar, int id, const QString& text, QStyle::StandardPixmap icon);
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
  void OnFileOpen();
  void OnFileClose();
  void OnExit();
  void OnSaveBmp();
  void OnPrint();
  void OnAbout();
  void OnProgressTimer();
  void OnPlaybackEnded(quint64 serial);
  void OnClipEvent(quint64 serial, int kind, const QString& path, const QString& reason);
  void ApplyDisplayMode(bool small);
  void EnterFullScreen();
  void LeaveFullScreen();
  void ToggleFromClick();
  void ShowMessage(const QString& text);
  void RepaintPictures();
  std::atomic<bool> repaintPending_{false};  // a repaint is queued and not yet run

  // Opens `path` with a new player (the old one retired); play starts through StartPlaying.
  void OpenWithNewPlayer(const QString& path);
  void RetirePlayer();
  void ReapRetired();
  bool StartPlayerOrReport();
  // Pauses a running player for a still; returns what to restore afterwards.
  struct Resume {
    bool wasPlaying = false;
    bool wasFast = false;
    std::int32_t speed = kSpeedNormal;
  };
  Resume PauseForStill();
  void ResumeAfterStill(const Resume& r);
  bool TakeStill(StillPicture& out);

  PlayerWindowSetup setup_;
  std::map<int, std::function<void()>> commands_;
  std::map<int, QAction*> buttons_;
  std::map<int, QAction*> menuItems_;
  QLabel* status_ = nullptr;
  QLabel* timeLabel_ = nullptr;
  QSlider* positionSlider_ = nullptr;
  QSlider* volumeSlider_ = nullptr;
  QToolButton* muteIcon_ = nullptr;
  VideoRenderer* renderer_ = nullptr;
  std::unique_ptr<FullScreenWindow> fullScreen_;
  QTimer progressTimer_;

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
  bool fullScreenOn_ = false;
  bool repaintPosted_ = false;
  QString lastClipPath_;
  QString lastMessage_;
  QPointer<QWidget> messageBox_;

  struct Retiring {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<Retiring> retiring_;
};

}  // namespace dvr::player
