/*
 * Holds the pane display state and the current drawing surface, and is the scene both surfaces
 * draw from. The pane slots announce new pictures from decoding threads, and that announcement is
 * posted back to this thread as OnPictures. OnPictures takes the fresh pictures into display_,
 * bumps the generation of each pane it took and asks the surface to update. While painting, the
 * surface calls PictureAt and PaintOver, and it calls Drawn when done, which lets the next batch
 * be taken. Changing mode replaces the child surface, and an OpenGL failure falls back to the
 * painter through a queued call.
 */
#include "viewer/app/panes/video_area.h"

#include <QMetaObject>
#include <QMouseEvent>
#include <QPointer>
#include <utility>

#include "viewer/app/panes/call_queue.h"
#include "viewer/app/panes/pane_painter.h"
#include "viewer/app/panes/presented_pictures.h"

namespace dvr::viewer {

VideoArea::VideoArea(QWidget* parent) : QWidget(parent) {
  setObjectName("videoArea");
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor::fromRgb(kBackgroundRgb));
  setPalette(pal);
  setAutoFillBackground(true);
  // Decoding threads only post: the picture is taken here, on this thread.
  auto* calls = new CallQueue(this);
  slots_ = std::make_unique<PaneFrameSlots>([this, calls] { calls->Post([this] { OnPictures(); }); });
  // Slots() hands out this counting wrapper when it is non-null, and slots_ itself otherwise.
  handed_ = CountHandedPictures(*slots_);
  // The painter is the first surface; UseSurface finds no earlier surface to drop.
  UsePainter();
}

VideoArea::~VideoArea() = default;

void VideoArea::UseSurface(QWidget* surface) {
  // The old surface is hidden at once, but deleting it waits for the event loop, so it outlives
  // the call chain that is replacing it.
  if (surface_) {
    surface_->hide();
    surface_->deleteLater();
  }
  surface_ = surface;
  // The surface always covers the whole area; resizeEvent keeps it that way.
  surface_->setGeometry(rect());
  surface_->show();
}

void VideoArea::UsePainter() {
  mode_ = DisplayMode::Painter;
  UseSurface(new PainterPictureSurface(*this, this));
}

// Painter is always granted and is not rebuilt when already in use. OpenGL returns true when it is
// already the mode or a GL surface was created, and false after falling back to the painter when
// OpenGL is unavailable.
bool VideoArea::SetDisplayMode(DisplayMode mode) {
  if (mode == DisplayMode::Painter) {
    if (mode_ != DisplayMode::Painter) UsePainter();
    return true;
  }
  if (mode_ == DisplayMode::OpenGl) return true;
  if (!GlPictureSurface::Available()) {
    UsePainter();
    return false;
  }
  auto* gl = new GlPictureSurface(*this, this);
  connect(gl, &GlPictureSurface::Failed, this, [this, gl](const QString& why) {
    // Queued: the failing surface is inside its own initialisation now.
    QMetaObject::invokeMethod(this, [this, gl, why] {
      // A later mode change may already have replaced this surface; its failure is then ignored.
      if (surface_ != gl) return;
      UsePainter();
      emit OpenGlFailed(why);
    }, Qt::QueuedConnection);
  });
  mode_ = DisplayMode::OpenGl;
  UseSurface(gl);
  return true;
}

// If the OpenGL surface cannot start after all, the choice is recomputed as though the probe found
// no OpenGL, so the reason returned fits the surface actually used.
DrawingChoice VideoArea::UseOpenGlWhereItPays() {
  DrawingChoice choice = ChooseDrawing(ProbeOpenGl());
  if (!choice.openGl) {
    SetDisplayMode(DisplayMode::Painter);
    return choice;
  }
  if (!SetDisplayMode(DisplayMode::OpenGl)) choice = ChooseDrawing(OpenGlInfo{});
  return choice;
}

QColor VideoArea::Background() const { return QColor::fromRgb(kBackgroundRgb); }

// The pane's generation goes out with the picture; it changes whenever the pane's picture is taken
// or cleared.
bool VideoArea::PictureAt(int pane, QSize size, ScenePicture& out) const {
  if (pane < FirstDrawnPane(display_) || pane >= EndDrawnPane(display_) || !display_.HasPicture(pane)) return false;
  const PaneFrame& f = display_.frames[static_cast<size_t>(pane)];
  QRect rect = PanePictureRect(display_, pane, size.width(), size.height());
  if (mode_ == DisplayMode::Painter && display_.enlargedPane < 0) {
    // The painter's picture starts one pixel inside its cell and leaves the cell's last pixel.
    const PaneRect g = PainterPaneRect(size.width(), size.height(), display_.perSide, pane);
    // For example, a cell 100 pixels wide gives a picture 99 wide.
    rect = QRect(g.left, g.top, g.Width() - 1, g.Height() - 1);
  }
  // The pixels are not copied: the pointer refers to the pane's frame held in display_.
  out = ScenePicture{f.yuy2.data(), f.width, f.height, display_.generation[static_cast<size_t>(pane)], rect};
  return true;
}

void VideoArea::PaintOver(QPainter& painter, QSize size) const {
  for (int k = FirstDrawnPane(display_); k < EndDrawnPane(display_); ++k) {
    // Both surfaces have drawn the pane's picture by now.
    if (display_.HasPicture(k)) CountPresentedPicture(display_, k);
    // Texts are drawn for panes with a picture and also for panes whose frame is marked down. Grid
    // and selection are drawn last, over everything.
    if (display_.HasPicture(k) || display_.frames[static_cast<size_t>(k)].down)
      PaintPaneTexts(painter, display_.frames[static_cast<size_t>(k)],
                     PanePictureRect(display_, k, size.width(), size.height()));
  }
  PaintGridAndSelection(painter, display_, size.width(), size.height());
}

void VideoArea::SetPanesPerSide(int n) {
  // A selection outside the new grid goes back to pane 0. For example, pane 10 selected and n set
  // to 3 leaves 9 panes, so the selection becomes 0.
  display_.perSide = std::clamp(n, kMinPanesPerSide, kMaxPanesPerSide);
  if (display_.selectedPane >= display_.perSide * display_.perSide) display_.selectedPane = 0;
  if (surface_) surface_->update();
}

void VideoArea::SetEnlargedPane(int pane) {
  display_.enlargedPane = pane;
  if (surface_) surface_->update();
}

void VideoArea::SetSelectedPane(int pane) {
  display_.selectedPane = pane;
  if (surface_) surface_->update();
}

void VideoArea::ClearPane(int pane) {
  // Out-of-range panes are ignored. The reset frame is marked stopped, and the generation bump
  // marks its picture as changed.
  if (pane < 0 || pane >= kMaxPanes) return;
  PaneFrame& f = display_.frames[static_cast<size_t>(pane)];
  f = PaneFrame{};
  f.stopped = true;
  ++display_.generation[static_cast<size_t>(pane)];
  if (surface_) surface_->update();
}

bool VideoArea::TakeFreshPictures() {
  // TakeFresh returns one bit per pane whose slot had a new picture; a result of 0b101 bumps panes
  // 0 and 2.
  const uint64_t taken = slots_->TakeFresh(display_.frames);
  for (int pane = 0; pane < kMaxPanes; ++pane)
    if (taken & (uint64_t(1) << pane)) ++display_.generation[static_cast<size_t>(pane)];
  return taken != 0;
}

bool VideoArea::SurfacePaints() const {
  return surface_ && surface_->isVisible() && !surface_->size().isEmpty() && !window()->isMinimized();
}

void VideoArea::OnPictures() {
  // The pictures taken last are not drawn yet: the next ones wait in their slots for Drawn.
  if (unpainted_ && SurfacePaints()) return;
  // When nothing was fresh, unpainted_ stays clear, so the next announcement is handled at once.
  if (!TakeFreshPictures() || !surface_) return;
  unpainted_ = true;
  surface_->update();
}

void VideoArea::Drawn() {
  // Only a paint that follows a take releases the next take; paints for other reasons leave the
  // state alone.
  if (!std::exchange(unpainted_, false)) return;
  // The pictures that waited behind the ones just drawn, taken once this paint has returned (an
  // update is asked for outside a paint).
  QMetaObject::invokeMethod(this, [this] { OnPictures(); }, Qt::QueuedConnection);
}

int VideoArea::PaneAt(const QPoint& point) const {
  // An enlarged pane fills the area, so every point hits it.
  if (display_.enlargedPane >= 0) return display_.enlargedPane;
  return HitTestPane(point.x(), point.y(), width(), height(), display_.perSide);
}

void VideoArea::resizeEvent(QResizeEvent*) {
  if (surface_) surface_->setGeometry(rect());
}

void VideoArea::mousePressEvent(QMouseEvent* e) {
  const int pane = PaneAt(e->position().toPoint());
  // The right button opens the pane's menu without changing the selection; the left button selects
  // first and then reports the click.
  if (e->button() == Qt::RightButton) {
    emit PaneContextMenu(pane, e->globalPosition().toPoint());
  } else if (e->button() == Qt::LeftButton) {
    SetSelectedPane(pane);
    emit PaneClicked(pane);
  }
}

void VideoArea::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) emit PaneDoubleClicked(PaneAt(e->position().toPoint()));
}

}  // namespace dvr::viewer
