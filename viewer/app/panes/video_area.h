// The video area of the main window: the pane grid on one of two display paths. It takes the
// latest pictures from the live engine's pane slots when they announce one (on this thread),
// keeps the layout, the enlarged and the selected pane, and turns mouse input into pane signals.
//
// The painter is a child widget: the OpenGL surface on the fast path, the QPainter surface on the
// plain one. Players never see either (they only know their PaneSink), so a painter can be
// replaced at any time; a fast path that fails is replaced by the plain one.
#pragma once

#include <QWidget>
#include <memory>

#include "viewer/app/panes/pane_display.h"
#include "viewer/live/pane_frame_slots.h"

namespace dvr::viewer {

enum class DisplayMode : int { Gdi = 0, Direct3D = 1 };

class VideoArea final : public QWidget {
  Q_OBJECT
 public:
  explicit VideoArea(QWidget* parent = nullptr);
  ~VideoArea() override;

  // The slots decode threads hand pictures to; repaints are asked for through queued calls.
  PaneFrameSlots& Slots() { return *slots_; }
  const PaneDisplay& Display() const { return display_; }

  // Starts the fast path when OpenGL is there; false (and the plain path) when it is not.
  bool SetDisplayMode(DisplayMode mode);
  DisplayMode Mode() const { return mode_; }
  QWidget* Surface() const { return surface_; }

  void SetPanesPerSide(int n);
  int PanesPerSide() const { return display_.perSide; }
  void SetEnlargedPane(int pane);  // -1: back to the grid
  int EnlargedPane() const { return display_.enlargedPane; }
  void SetSelectedPane(int pane);
  int SelectedPane() const { return display_.selectedPane; }
  // Forgets a pane's picture (its channel stopped).
  void ClearPane(int pane);
  // Takes every fresh picture now (tests and screenshots call it; repaint requests do it too);
  // true when there was one.
  bool TakeFreshPictures();
  int PaneAt(const QPoint& point) const;

 signals:
  void PaneClicked(int pane);
  void PaneDoubleClicked(int pane);
  void PaneContextMenu(int pane, const QPoint& globalPos);
  // The fast path failed after it started; the plain path is in place already.
  void FastPathFailed(const QString& why);

 protected:
  void resizeEvent(QResizeEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseDoubleClickEvent(QMouseEvent*) override;

 private:
  void OnPictures();
  void UseSurface(QWidget* surface);
  void UseGdi();

  PaneDisplay display_;
  std::unique_ptr<PaneFrameSlots> slots_;
  DisplayMode mode_ = DisplayMode::Gdi;
  QWidget* surface_ = nullptr;  // child, owned by Qt
};

}  // namespace dvr::viewer
