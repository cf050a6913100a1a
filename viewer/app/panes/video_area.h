// The video area of the main window: the pane grid on one of two display paths. It takes the
// next picture of every pane from the live engine's pane slots when they announce one (on this
// thread), keeps the layout, the enlarged and the selected pane, and turns mouse input into pane
// signals. Pictures taken are painted before the next are taken: a request that comes between
// (the window thread was busy, the paint waits behind other events) leaves them in their slots,
// and the end of the paint takes them, so no picture is replaced before it was drawn.
//
// The surface is a child widget from display/: the OpenGL surface or the painter surface, both
// drawing the panes this area describes (it is their PictureScene). Players never see either
// (they only know their PaneSink), so a surface can be replaced at any time; an OpenGL surface
// that fails is replaced by the painter one.
#pragma once

#include <QWidget>
#include <memory>

#include "display/opengl_probe.h"
#include "display/picture_surface.h"
#include "viewer/app/panes/pane_display.h"
#include "viewer/live/pane_frame_slots.h"

namespace dvr::viewer {

// The two ways pictures reach the screen; the settings' words for them (GDI, DIRECTDRAW) are
// mapped where the settings are read.
enum class DisplayMode : int { Painter = 0, OpenGl = 1 };

class VideoArea final : public QWidget, private PictureScene {
  Q_OBJECT
 public:
  explicit VideoArea(QWidget* parent = nullptr);
  ~VideoArea() override;

  // The sink the decoding threads hand pictures to (the pane slots, counted when pictures are
  // counted for measuring); repaints are asked for through queued calls.
  PaneSink& Slots() { return handed_ ? *handed_ : *slots_; }
  const PaneDisplay& Display() const { return display_; }

  // Starts the OpenGL surface when this window system can show one; false (and the painter)
  // when it cannot.
  bool SetDisplayMode(DisplayMode mode);
  // The OpenGL surface where graphics hardware draws, the painter where there is no OpenGL or the
  // processor rasterises it; says which and why.
  DrawingChoice UseOpenGlWhereItPays();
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
  // Takes the next picture of every pane now, painted or not (tests and screenshots call it;
  // repaint requests do it too); true when there was one.
  bool TakeFreshPictures();
  int PaneAt(const QPoint& point) const;

 signals:
  void PaneClicked(int pane);
  void PaneDoubleClicked(int pane);
  void PaneContextMenu(int pane, const QPoint& globalPos);
  // The OpenGL surface failed after it started; the painter surface is in place already.
  void OpenGlFailed(const QString& why);

 protected:
  void resizeEvent(QResizeEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseDoubleClickEvent(QMouseEvent*) override;

 private:
  void OnPictures();
  void UseSurface(QWidget* surface);
  void UsePainter();
  // The panes as the surfaces draw them.
  QColor Background() const override;
  int Places() const override { return kMaxPanes; }
  bool PictureAt(int pane, QSize size, ScenePicture& out) const override;
  void PaintOver(QPainter& painter, QSize size) const override;
  void Drawn() override;
  // Whether an update of the surface paints it soon (it is shown in a window that is not
  // minimised); pictures taken for a surface that does not paint are not waited for.
  bool SurfacePaints() const;

  PaneDisplay display_;
  std::unique_ptr<PaneFrameSlots> slots_;
  std::unique_ptr<PaneSink> handed_;  // counts what goes to slots_ (presented_pictures.h), or null
  DisplayMode mode_ = DisplayMode::Painter;
  QWidget* surface_ = nullptr;  // child, owned by Qt
  bool unpainted_ = false;      // pictures were taken that no paint has drawn yet
};

}  // namespace dvr::viewer
