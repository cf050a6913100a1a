#include "player/app/video_renderer.h"

#include "display/opengl_probe.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QPainter>
#include <QTimer>
#include <QUrl>

#include "display/picture_output.h"
#include "display/yuy2_to_bgr.h"

namespace dvr::player {

void PaintPictureTexts(QPainter& painter, const RendererPicture& picture, const QRect& rect) {
  if (picture.HasPicture()) PaintTimeStamp(painter, rect, picture.picture.height, picture.picture.dateTime);
}

GlPictureSurface::GlPictureSurface(const RendererPicture& picture, std::function<void()> drawn, QWidget* parent)
    : QOpenGLWidget(parent), picture_(picture), drawn_(std::move(drawn)) {
  setObjectName("glPictureSurface");
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

GlPictureSurface::~GlPictureSurface() {
  QObject::disconnect(contextGone_);
  if (program_.Ready() && context()) {
    makeCurrent();
    Release();
    doneCurrent();
  }
}

bool GlPictureSurface::Available() { return OpenGlAvailable(); }

void GlPictureSurface::Release() {
  texture_.Release(*this);
  program_.Reset();
}

void GlPictureSurface::initializeGL() {
  if (!context() || !context()->isValid()) {
    emit Failed("no OpenGL context");
    return;
  }
  initializeOpenGLFunctions();
  texture_.Forget();
  program_.Reset();
  QObject::disconnect(contextGone_);
  contextGone_ = connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] {
    makeCurrent();
    Release();
    doneCurrent();
  });
  QString why;
  if (!program_.Build(why)) emit Failed(why);
}

void GlPictureSurface::paintGL() {
  const int w = width(), h = height();
  const qreal dpr = devicePixelRatioF();
  glViewport(0, 0, static_cast<GLsizei>(w * dpr), static_cast<GLsizei>(h * dpr));
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  if (program_.Ready() && picture_.HasPicture()) {
    const StillPicture& f = picture_.picture;
    program_.Begin(*this);
    texture_.Bind(*this, f.yuy2.data(), f.width, f.height, f.generation);
    program_.Draw(*this, f.width);
    program_.End(*this);
  }
  {
    QPainter p(this);
    PaintPictureTexts(p, picture_, rect());
  }
  drawn_();
}

PainterPictureSurface::PainterPictureSurface(const RendererPicture& picture, std::function<void()> drawn,
                                             QWidget* parent)
    : QWidget(parent), picture_(picture), drawn_(std::move(drawn)) {
  setObjectName("painterPictureSurface");
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void PainterPictureSurface::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (!picture_.HasPicture()) {
    p.fillRect(rect(), Qt::black);
    drawn_();
    return;
  }
  const StillPicture& f = picture_.picture;
  // Converted at the size it is drawn, into the painter's own pixel format: one pass over the
  // pixels shown, and a plain copy to draw.
  const qreal dpr = devicePixelRatioF();
  const QSize drawn = (QSizeF(size()) * dpr).toSize();
  if (drawn.isEmpty()) {
    drawn_();
    return;
  }
  if (converted_ != f.generation || image_.size() != drawn) {
    if (image_.size() != drawn) image_ = QImage(drawn, QImage::Format_RGB32);
    ConvertYuy2ToRgb32Scaled(f.yuy2.data(), f.width, f.height, image_.bits(), static_cast<int>(image_.bytesPerLine()),
                             drawn.width(), drawn.height());
    image_.setDevicePixelRatio(dpr);
    converted_ = f.generation;
  }
  p.drawImage(QPoint(0, 0), image_);
  PaintPictureTexts(p, picture_, rect());
  drawn_();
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
    QTimer::singleShot(0, this, [this] { emit FellBackToPainter("this window system cannot show an OpenGL surface"); });
  }
  if (kind_ == RendererKind::OpenGl) {
    auto* gl = new GlPictureSurface(shown_, [this] { Drawn(); }, this);
    connect(gl, &GlPictureSurface::Failed, this, [this](const QString& why) {
      // Replaced after the failing paint has returned.
      QTimer::singleShot(0, this, [this, why] {
        if (kind_ != RendererKind::OpenGl) return;
        UsePainter();
        emit FellBackToPainter(why);
      });
    });
    surface_ = gl;
  } else {
    surface_ = new PainterPictureSurface(shown_, [this] { Drawn(); }, this);
  }
  surface_->setGeometry(rect());
}

void VideoRenderer::UsePainter() {
  kind_ = RendererKind::Painter;
  QWidget* old = surface_;
  surface_ = new PainterPictureSurface(shown_, [this] { Drawn(); }, this);
  surface_->setGeometry(rect());
  surface_->show();
  old->hide();
  old->deleteLater();
}

void VideoRenderer::Refresh() {
  // A surface that is not shown paints nothing, so there the latest picture is taken at once.
  if (drawPending_ && surface_->isVisible()) {
    heldOff_ = true;
    return;
  }
  const std::uint64_t before = shown_.picture.generation;
  if (!source_.CopyTo(shown_.picture)) {
    if (source_.generation() == before) return;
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
