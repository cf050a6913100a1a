/*
 * Shows the latest picture through a single child surface, OpenGL or painter, that fills the
 * widget, and serves as that surface's scene: PictureAt supplies the picture, PaintOver adds its
 * time stamp, and Drawn marks the end of one draw. Refresh copies a new picture from the shared
 * LatestPicture and asks for a paint. While a visible surface has not yet drawn the last picture,
 * Refresh copies nothing more; Drawn then asks for the next one through WantsPicture. A failing
 * OpenGL surface is swapped for a painter surface after the failing paint returns.
 */
#include "player/app/video_renderer.h"

#include "display/opengl_probe.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QUrl>

#include "display/picture_output.h"

namespace dvr::player {

// There is only one place, and it covers the whole widget, so the picture is stretched to the
// given size whatever its own size.
bool VideoRenderer::PictureAt(int, QSize size, ScenePicture& out) const {
  if (!shown_.HasPicture()) return false;
  const StillPicture& f = shown_.picture;
  out = ScenePicture{f.yuy2.data(), f.width, f.height, f.generation, QRect(QPoint(0, 0), size)};
  return true;
}

void VideoRenderer::PaintOver(QPainter& painter, QSize size) const {
  if (shown_.HasPicture())
    PaintTimeStamp(painter, QRect(QPoint(0, 0), size), shown_.picture.height, shown_.picture.dateTime);
}

VideoRenderer::VideoRenderer(const LatestPicture& source, RendererKind kind, QWidget* parent)
    : QWidget(parent), source_(source), kind_(kind) {
  setAcceptDrops(true);
  setCursor(Qt::PointingHandCursor);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::black);
  setPalette(pal);
  if (kind_ == RendererKind::OpenGl && !GlPictureSurface::Available()) {
    // Asked for where it cannot be shown: the painter draws, and the window says why.
    kind_ = RendererKind::Painter;
    // Deferred to the event loop because nothing can be connected to this object while it is still
    // being constructed.
    QTimer::singleShot(0, this, [this] { emit FellBackToPainter("this window system cannot show an OpenGL surface"); });
  }
  if (kind_ == RendererKind::OpenGl) {
    auto* gl = new GlPictureSurface(*this, this);
    connect(gl, &GlPictureSurface::Failed, this, [this](const QString& why) {
      // Replaced after the failing paint has returned.
      QTimer::singleShot(0, this, [this, why] {
        // A second failure queued before the swap finds the painter already in place and does
        // nothing.
        if (kind_ != RendererKind::OpenGl) return;
        UsePainter();
        emit FellBackToPainter(why);
      });
    });
    surface_ = gl;
  } else {
    surface_ = new PainterPictureSurface(*this, this);
  }
  surface_->setGeometry(rect());
}

void VideoRenderer::UsePainter() {
  kind_ = RendererKind::Painter;
  QWidget* old = surface_;
  surface_ = new PainterPictureSurface(*this, this);
  surface_->setGeometry(rect());
  surface_->show();
  // The new surface is shown before the old one is hidden, and the old one is deleted later
  // because it may still be inside its own paint.
  old->hide();
  old->deleteLater();
}

void VideoRenderer::Refresh() {
  // A surface that is not shown paints nothing, so there the latest picture is taken at once.
  if (drawPending_ && surface_->isVisible()) {
    heldOff_ = true;
    return;
  }
  // The generation taken before the copy is compared afterwards, so no repaint is requested when
  // nothing new arrived.
  const std::uint64_t before = shown_.picture.generation;
  if (!source_.CopyTo(shown_.picture)) {
    if (source_.generation() == before) return;
    // The copy failed but the generation moved on, so an empty picture carrying that generation
    // replaces the old one, and HasPicture rejects it.
    shown_.picture = StillPicture{};
    shown_.picture.generation = source_.generation();
  }
  if (shown_.picture.generation != before) {
    drawPending_ = true;
    surface_->update();
  }
}

void VideoRenderer::Drawn() {
  drawPending_ = false;
  // Only a Refresh that was held off asks again, and only once.
  if (!heldOff_) return;
  heldOff_ = false;
  emit WantsPicture();
}

void VideoRenderer::resizeEvent(QResizeEvent*) { surface_->setGeometry(rect()); }

void VideoRenderer::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) emit LeftClicked();
  else if (e->button() == Qt::RightButton) emit RightClicked();
}

void VideoRenderer::dragEnterEvent(QDragEnterEvent* e) {
  if (e->mimeData()->hasUrls()) e->acceptProposedAction();
}

void VideoRenderer::dropEvent(QDropEvent* e) {
  const QList<QUrl> urls = e->mimeData()->urls();
  if (urls.isEmpty() || !urls.first().isLocalFile()) return;
  e->acceptProposedAction();
  emit FileDropped(urls.first().toLocalFile());
}

}  // namespace dvr::player
