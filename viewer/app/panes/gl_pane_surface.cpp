#include "viewer/app/panes/gl_pane_surface.h"

#include "display/opengl_probe.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QPainter>

#include "viewer/app/panes/pane_painter.h"
#include "viewer/app/panes/presented_pictures.h"

namespace dvr::viewer {

GlPaneSurface::GlPaneSurface(const PaneDisplay& display, QWidget* parent) : QOpenGLWidget(parent), display_(display) {
  setObjectName("glPaneSurface");
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

GlPaneSurface::~GlPaneSurface() {
  // The context dies with the base class, after this object's members: no call back into them.
  QObject::disconnect(contextGone_);
  if (program_.Ready() && context()) {
    makeCurrent();
    ReleaseTextures();
    program_.Reset();
    doneCurrent();
  }
}

bool GlPaneSurface::Available() { return OpenGlAvailable(); }

void GlPaneSurface::initializeGL() {
  if (!context() || !context()->isValid()) {
    emit Failed("no OpenGL context");
    return;
  }
  initializeOpenGLFunctions();
  // A new context (the surface moved to the full-screen window, or back) starts without the
  // old one's textures; the old ones went with their context.
  for (Yuy2Texture& t : textures_) t.Forget();
  program_.Reset();
  QObject::disconnect(contextGone_);
  contextGone_ = connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] {
    makeCurrent();
    ReleaseTextures();
    program_.Reset();
    doneCurrent();
  });
  QString why;
  if (!program_.Build(why)) emit Failed(why);
}

void GlPaneSurface::ReleaseTextures() {
  for (Yuy2Texture& t : textures_) t.Release(*this);
}

void GlPaneSurface::paintGL() {
  const int w = width(), h = height();
  const qreal dpr = devicePixelRatioF();
  // The pictures first, in plain OpenGL; the painter that draws texts and the grid starts after
  // them, so neither disturbs the other's state.
  glViewport(0, 0, static_cast<GLsizei>(w * dpr), static_cast<GLsizei>(h * dpr));
  glClearColor(((kBackgroundRgb >> 16) & 0xFF) / 255.0f, ((kBackgroundRgb >> 8) & 0xFF) / 255.0f,
               (kBackgroundRgb & 0xFF) / 255.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  if (program_.Ready()) {
    program_.Begin(*this);
    for (int k = FirstDrawnPane(display_); k < EndDrawnPane(display_); ++k) {
      const PaneFrame& f = display_.frames[static_cast<size_t>(k)];
      if (!display_.HasPicture(k) || f.width < 2) continue;
      textures_[static_cast<size_t>(k)].Bind(*this, f.yuy2.data(), f.width, f.height, display_.generation[static_cast<size_t>(k)]);
      const QRect r = PanePictureRect(display_, k, w, h);
      glViewport(static_cast<GLint>(r.left() * dpr), static_cast<GLint>((h - r.top() - r.height()) * dpr),
                 static_cast<GLsizei>(r.width() * dpr), static_cast<GLsizei>(r.height() * dpr));
      program_.Draw(*this, f.width);
      CountPresentedPicture(display_, k);
    }
    program_.End(*this);
    glViewport(0, 0, static_cast<GLsizei>(w * dpr), static_cast<GLsizei>(h * dpr));
  }
  QPainter p(this);
  for (int k = FirstDrawnPane(display_); k < EndDrawnPane(display_); ++k)
    if (display_.HasPicture(k) || display_.frames[static_cast<size_t>(k)].down)
      PaintPaneTexts(p, display_.frames[static_cast<size_t>(k)], PanePictureRect(display_, k, w, h));
  PaintGridAndSelection(p, display_, w, h);
}

}  // namespace dvr::viewer
