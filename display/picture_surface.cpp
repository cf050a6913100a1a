#include "display/picture_surface.h"

#include <QOpenGLContext>
#include <QPainter>

#include "display/opengl_probe.h"
#include "display/yuy2_to_bgr.h"

namespace dvr {

namespace {

bool Drawable(const ScenePicture& picture) {
  return picture.yuy2 && picture.width >= 2 && picture.height >= 1 && !picture.rect.isEmpty();
}

}  // namespace

GlPictureSurface::GlPictureSurface(PictureScene& scene, QWidget* parent) : QOpenGLWidget(parent), scene_(scene) {
  setObjectName("glPictureSurface");
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

GlPictureSurface::~GlPictureSurface() {
  // The context dies with the base class, after this object's members: no call back into them.
  QObject::disconnect(contextGone_);
  if (program_.Ready() && context()) {
    makeCurrent();
    Release();
    doneCurrent();
  }
}

bool GlPictureSurface::Available() { return OpenGlAvailable(); }

void GlPictureSurface::Release() {
  for (Yuy2Texture& t : textures_) t.Release(*this);
  program_.Reset();
}

void GlPictureSurface::initializeGL() {
  if (!context() || !context()->isValid()) {
    emit Failed("no OpenGL context");
    return;
  }
  initializeOpenGLFunctions();
  // A new context (the surface moved to another top-level window, or back) starts without the
  // old one's textures and program: they went with their context.
  for (Yuy2Texture& t : textures_) t.Forget();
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
  const QSize area = size();
  const qreal dpr = devicePixelRatioF();
  const auto viewport = [&](const QRect& r) {
    // OpenGL counts rows from the bottom.
    glViewport(static_cast<GLint>(r.left() * dpr), static_cast<GLint>((area.height() - r.top() - r.height()) * dpr),
               static_cast<GLsizei>(r.width() * dpr), static_cast<GLsizei>(r.height() * dpr));
  };
  // The pictures first, in plain OpenGL; the painter that draws texts and lines starts after
  // them, so neither disturbs the other's state.
  viewport(rect());
  const QColor background = scene_.Background();
  glClearColor(background.redF(), background.greenF(), background.blueF(), 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  if (program_.Ready()) {
    const int places = scene_.Places();
    if (textures_.size() < static_cast<std::size_t>(places)) textures_.resize(static_cast<std::size_t>(places));
    program_.Begin(*this);
    for (int k = 0; k < places; ++k) {
      ScenePicture picture;
      if (!scene_.PictureAt(k, area, picture) || !Drawable(picture)) continue;
      textures_[static_cast<std::size_t>(k)].Bind(*this, picture.yuy2, picture.width, picture.height,
                                                  picture.generation);
      viewport(picture.rect);
      program_.Draw(*this, picture.width);
    }
    program_.End(*this);
    viewport(rect());
  }
  {
    QPainter painter(this);
    scene_.PaintOver(painter, area);
  }
  scene_.Drawn();
}

PainterPictureSurface::PainterPictureSurface(PictureScene& scene, QWidget* parent) : QWidget(parent), scene_(scene) {
  setObjectName("painterPictureSurface");
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

const QImage& PainterPictureSurface::ConvertedAt(int place, const ScenePicture& picture, QSize pixels, qreal dpr) {
  Converted& c = converted_[static_cast<std::size_t>(place)];
  if (c.generation != picture.generation || c.image.size() != pixels) {
    if (c.image.size() != pixels) c.image = QImage(pixels, QImage::Format_RGB32);
    // Converted at the size it is drawn, into the painter's own pixel format: one pass over the
    // pixels shown, and a plain copy to draw.
    ConvertYuy2ToRgb32Scaled(picture.yuy2, picture.width, picture.height, c.image.bits(),
                             static_cast<int>(c.image.bytesPerLine()), pixels.width(), pixels.height());
    c.image.setDevicePixelRatio(dpr);
    c.generation = picture.generation;
  }
  return c.image;
}

void PainterPictureSurface::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QSize area = size();
  const qreal dpr = devicePixelRatioF();
  painter.fillRect(rect(), scene_.Background());
  const int places = scene_.Places();
  if (converted_.size() < static_cast<std::size_t>(places)) converted_.resize(static_cast<std::size_t>(places));
  for (int k = 0; k < places; ++k) {
    ScenePicture picture;
    if (!scene_.PictureAt(k, area, picture) || !Drawable(picture)) continue;
    const QSize pixels = (QSizeF(picture.rect.size()) * dpr).toSize();
    if (pixels.isEmpty()) continue;
    const QImage& image = ConvertedAt(k, picture, pixels, dpr);
    if (!image.isNull()) painter.drawImage(picture.rect.topLeft(), image);
  }
  scene_.PaintOver(painter, area);
  scene_.Drawn();
}

}  // namespace dvr
