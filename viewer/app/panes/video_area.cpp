#include "viewer/app/panes/video_area.h"

#include <QMetaObject>
#include <QMouseEvent>
#include <QPointer>

#include "viewer/app/panes/call_queue.h"
#include "viewer/app/panes/gdi_pane_surface.h"
#include "viewer/app/panes/gl_pane_surface.h"

namespace dvr::viewer {

VideoArea::VideoArea(QWidget* parent) : QWidget(parent) {
  setObjectName("videoArea");
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor::fromRgb(kBackgroundRgb));
  setPalette(pal);
  setAutoFillBackground(true);
  // Decode threads only post: the picture is taken here, on this thread.
  auto* calls = new CallQueue(this);
  slots_ = std::make_unique<PaneFrameSlots>([this, calls] { calls->Post([this] { OnPictures(); }); });
  UseGdi();
}

VideoArea::~VideoArea() = default;

void VideoArea::UseSurface(QWidget* surface) {
  if (surface_) {
    surface_->hide();
    surface_->deleteLater();
  }
  surface_ = surface;
  surface_->setGeometry(rect());
  surface_->show();
}

void VideoArea::UseGdi() {
  mode_ = DisplayMode::Gdi;
  UseSurface(new GdiPaneSurface(display_, this));
}

bool VideoArea::SetDisplayMode(DisplayMode mode) {
  if (mode == DisplayMode::Gdi) {
    if (mode_ != DisplayMode::Gdi) UseGdi();
    return true;
  }
  if (mode_ == DisplayMode::Direct3D) return true;
  if (!GlPaneSurface::Available()) {
    UseGdi();
    return false;
  }
  auto* gl = new GlPaneSurface(display_, this);
  connect(gl, &GlPaneSurface::Failed, this, [this, gl](const QString& why) {
    // Queued: the failing surface is inside its own initialisation now.
    QMetaObject::invokeMethod(this, [this, gl, why] {
      if (surface_ != gl) return;
      UseGdi();
      emit FastPathFailed(why);
    }, Qt::QueuedConnection);
  });
  mode_ = DisplayMode::Direct3D;
  UseSurface(gl);
  return true;
}

void VideoArea::SetPanesPerSide(int n) {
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
  if (pane < 0 || pane >= kMaxPanes) return;
  PaneFrame& f = display_.frames[static_cast<size_t>(pane)];
  f = PaneFrame{};
  f.stopped = true;
  ++display_.generation[static_cast<size_t>(pane)];
  if (surface_) surface_->update();
}

bool VideoArea::TakeFreshPictures() {
  const uint64_t taken = slots_->TakeFresh(display_.frames);
  for (int pane = 0; pane < kMaxPanes; ++pane)
    if (taken & (uint64_t(1) << pane)) ++display_.generation[static_cast<size_t>(pane)];
  return taken != 0;
}

void VideoArea::OnPictures() {
  if (TakeFreshPictures() && surface_) surface_->update();
}

int VideoArea::PaneAt(const QPoint& point) const {
  if (display_.enlargedPane >= 0) return display_.enlargedPane;
  return HitTestPane(point.x(), point.y(), width(), height(), display_.perSide);
}

void VideoArea::resizeEvent(QResizeEvent*) {
  if (surface_) surface_->setGeometry(rect());
}

void VideoArea::mousePressEvent(QMouseEvent* e) {
  const int pane = PaneAt(e->position().toPoint());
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
