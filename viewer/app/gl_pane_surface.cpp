/*
 * Draws the panes of a PaneDisplay in an OpenGL widget. Each pane's packed YUY2 frame goes into
 * its own RGBA texture, which a shader turns into colour, and a QPainter then draws the texts,
 * grid and selection on top. initializeGL builds the shader program for each new context and
 * forgets the cached textures. Upload refills a pane's texture only when that pane's generation
 * has changed. paintGL draws the pictures first and the painter second. With no context or a
 * failed shader, Failed is emitted and only the background, texts and grid are drawn.
 */
#include "viewer/app/gl_pane_surface.h"

#include "display/opengl_probe.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QPainter>

#include "display/yuy2_gl_shader.h"
#include "viewer/app/pane_painter.h"

namespace dvr::viewer {

GlPaneSurface::GlPaneSurface(const PaneDisplay& display, QWidget* parent) : QOpenGLWidget(parent), display_(display) {
  setObjectName("glPaneSurface");
  // Mouse events pass through to whatever lies underneath, so this surface never takes a click.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

GlPaneSurface::~GlPaneSurface() {
  // The context dies with the base class, after this object's members: no call back into them.
  QObject::disconnect(contextGone_);
  // Deleting textures needs the context current, so this is skipped when initialization never
  // finished or when the context already went.
  if (ready_ && context()) {
    makeCurrent();
    ReleaseTextures();
    program_.reset();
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
  textures_.fill(0);
  uploaded_.fill(0);
  ready_ = false;
  QObject::disconnect(contextGone_);
  // Frees the textures and the program while the context can still be made current; afterwards
  // ready_ stays false until the next initializeGL.
  contextGone_ = connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] {
    makeCurrent();
    ReleaseTextures();
    program_.reset();
    ready_ = false;
    doneCurrent();
  });
  program_ = std::make_unique<QOpenGLShaderProgram>();
  if (!program_->addShaderFromSourceCode(QOpenGLShader::Vertex, kYuy2VertexShader) ||
      !program_->addShaderFromSourceCode(QOpenGLShader::Fragment, kYuy2FragmentShader) || !program_->link()) {
    // The log is read before the program it belongs to is reset.
    const QString why = program_->log();
    program_.reset();
    emit Failed(why);
    return;
  }
  ready_ = true;
}

void GlPaneSurface::ReleaseTextures() {
  for (GLuint& t : textures_) {
    if (t) glDeleteTextures(1, &t);
    t = 0;
  }
}

void GlPaneSurface::Upload(int pane) {
  const size_t k = static_cast<size_t>(pane);
  const PaneFrame& f = display_.frames[k];
  // Nothing to do while the texture already holds the frame's current generation.
  if (textures_[k] && uploaded_[k] == display_.generation[k]) return;
  if (!textures_[k]) {
    glGenTextures(1, &textures_[k]);
    // A zero size forces a full allocation below instead of a sub-image update.
    textureWidth_[k] = textureHeight_[k] = 0;
  }
  glBindTexture(GL_TEXTURE_2D, textures_[k]);
  // Nearest filtering keeps each texel's packed bytes unblended for the shader.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  // YUY2 packs two pixels into four bytes, so one RGBA texel holds a pixel pair: a 704 by 576
  // frame becomes a 352 by 576 texture.
  const int tw = f.width / 2, th = f.height;
  // The texture is reallocated only when the size changes; otherwise it is overwritten in place.
  if (tw != textureWidth_[k] || th != textureHeight_[k]) {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, tw, th, 0, GL_RGBA, GL_UNSIGNED_BYTE, f.yuy2.data());
    textureWidth_[k] = tw;
    textureHeight_[k] = th;
  } else {
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, tw, th, GL_RGBA, GL_UNSIGNED_BYTE, f.yuy2.data());
  }
  uploaded_[k] = display_.generation[k];
}

void GlPaneSurface::paintGL() {
  const int w = width(), h = height();
  const qreal dpr = devicePixelRatioF();
  // The pictures first, in plain OpenGL; the painter that draws texts and the grid starts after
  // them, so neither disturbs the other's state.
  glViewport(0, 0, static_cast<GLsizei>(w * dpr), static_cast<GLsizei>(h * dpr));
  // kBackgroundRgb is read as 0xRRGGBB, one byte per channel, scaled to 0..1.
  glClearColor(((kBackgroundRgb >> 16) & 0xFF) / 255.0f, ((kBackgroundRgb >> 8) & 0xFF) / 255.0f,
               (kBackgroundRgb & 0xFF) / 255.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  if (ready_) {
    static const GLfloat positions[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    static const GLfloat coords[] = {0, 1, 1, 1, 0, 0, 1, 0};  // picture rows run top to bottom
    program_->bind();
    program_->enableAttributeArray("position");
    program_->enableAttributeArray("coord");
    program_->setAttributeArray("position", positions, 2);
    program_->setAttributeArray("coord", coords, 2);
    program_->setUniformValue("picture", 0);
    glActiveTexture(GL_TEXTURE0);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    for (int k = FirstDrawnPane(display_); k < EndDrawnPane(display_); ++k) {
      // A width below 2 would give a texture zero texels wide.
      if (!display_.HasPicture(k) || display_.frames[static_cast<size_t>(k)].width < 2) continue;
      Upload(k);
      const QRect r = PanePictureRect(display_, k, w, h);
      // GL counts y from the bottom: a rect at top 0 with height 300 in a 600-high widget gets GL
      // y 300. Every value is scaled to device pixels.
      glViewport(static_cast<GLint>(r.left() * dpr), static_cast<GLint>((h - r.top() - r.height()) * dpr),
                 static_cast<GLsizei>(r.width() * dpr), static_cast<GLsizei>(r.height() * dpr));
      // The shader gets the picture's pixel width, twice the texture's.
      program_->setUniformValue("pictureWidth", static_cast<GLfloat>(display_.frames[static_cast<size_t>(k)].width));
      glBindTexture(GL_TEXTURE_2D, textures_[static_cast<size_t>(k)]);
      glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    program_->disableAttributeArray("position");
    program_->disableAttributeArray("coord");
    program_->release();
    // The full viewport is restored before the painter starts.
    glViewport(0, 0, static_cast<GLsizei>(w * dpr), static_cast<GLsizei>(h * dpr));
  }
  QPainter p(this);
  // Texts are drawn for panes with a picture and also for panes marked down.
  for (int k = FirstDrawnPane(display_); k < EndDrawnPane(display_); ++k)
    if (display_.HasPicture(k) || display_.frames[static_cast<size_t>(k)].down)
      PaintPaneTexts(p, display_.frames[static_cast<size_t>(k)], PanePictureRect(display_, k, w, h));
  PaintGridAndSelection(p, display_, w, h);
}

}  // namespace dvr::viewer
