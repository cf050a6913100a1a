// The fast display path: each pane's YUY2 picture is uploaded as a texture (one RGBA texel per
// pixel pair) and converted to RGB in a fragment shader while it is stretched into the pane's
// cell; texts are drawn over it with QPainter. Painting happens on the user-interface thread from
// the latest pictures, like the plain path.
//
// OpenGL may be missing (no display, Qt's offscreen platform, a broken driver): Available()
// asks before one is made, and a surface whose context or shaders fail reports Failed() so the
// video area replaces it by the plain path.
#pragma once

#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QOpenGLWidget>
#include <array>
#include <memory>

#include "display/yuy2_gl_drawing.h"
#include "viewer/app/panes/pane_display.h"

namespace dvr::viewer {

class GlPaneSurface final : public QOpenGLWidget, protected QOpenGLFunctions {
  Q_OBJECT
 public:
  GlPaneSurface(const PaneDisplay& display, QWidget* parent);
  ~GlPaneSurface() override;

  // Whether an OpenGL context can be created on this platform at all.
  static bool Available();

 signals:
  void Failed(const QString& why);

 protected:
  void initializeGL() override;
  void paintGL() override;

 private:
  void ReleaseTextures();

  const PaneDisplay& display_;
  Yuy2GlProgram program_;
  std::array<Yuy2Texture, kMaxPanes> textures_{};
  QMetaObject::Connection contextGone_;
};

}  // namespace dvr::viewer
