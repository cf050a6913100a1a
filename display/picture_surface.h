// The two widgets that put YUY2 pictures on screen, for both window programs: the OpenGL surface
// (each picture a texture of pixel pairs, converted to RGB by a fragment shader while it is
// stretched into its rectangle) and the painter surface (each picture converted to RGB32 at the
// size it is drawn, in one pass, and copied to the screen unscaled). What they show comes from a
// PictureScene: its pictures, each in its own rectangle, then texts and lines painted over them
// with QPainter. Both paint on the window thread only, from pictures the scene already holds.
//
// OpenGL may be missing (no display, Qt's offscreen platform, a broken driver): a surface whose
// context or shaders fail reports Failed(), and its owner puts a painter surface in its place.
#pragma once

#include <QColor>
#include <QImage>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>
#include <QRect>
#include <QWidget>
#include <cstdint>
#include <vector>

#include "display/yuy2_gl_drawing.h"

class QPainter;

namespace dvr {

// One picture as a surface draws it; the pointer is the scene's and lives until the paint ends.
struct ScenePicture {
  const std::uint8_t* yuy2 = nullptr;  // width x height pixels, Y0 U Y1 V, rows 2 x width bytes
  int width = 0;
  int height = 0;
  std::uint64_t generation = 0;  // differs whenever the pixels do: a surface converts only then
  QRect rect;                    // where it goes, in the surface's coordinates
};

class PictureScene {
 public:
  virtual ~PictureScene() = default;
  virtual QColor Background() const = 0;
  // Places 0 .. Places() - 1; each keeps what a surface made of its last picture (a texture, an
  // image), so a place should keep showing the same source.
  virtual int Places() const = 0;
  // The picture of `place` in a surface of `size`; false when the place shows none.
  virtual bool PictureAt(int place, QSize size, ScenePicture& out) const = 0;
  // Painted over the pictures.
  virtual void PaintOver(QPainter& painter, QSize size) const = 0;
  // The end of every paint.
  virtual void Drawn() {}
};

class GlPictureSurface final : public QOpenGLWidget, protected QOpenGLFunctions {
  Q_OBJECT
 public:
  GlPictureSurface(PictureScene& scene, QWidget* parent);
  ~GlPictureSurface() override;
  // Whether this window system gives an OpenGL context a widget can show.
  static bool Available();

 signals:
  void Failed(const QString& why);

 protected:
  void initializeGL() override;
  void paintGL() override;

 private:
  void Release();

  PictureScene& scene_;
  Yuy2GlProgram program_;
  std::vector<Yuy2Texture> textures_;
  QMetaObject::Connection contextGone_;
};

class PainterPictureSurface final : public QWidget {
 public:
  PainterPictureSurface(PictureScene& scene, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  struct Converted {
    QImage image;
    std::uint64_t generation = 0;
  };
  const QImage& ConvertedAt(int place, const ScenePicture& picture, QSize pixels, qreal dpr);

  PictureScene& scene_;
  std::vector<Converted> converted_;
};

}  // namespace dvr
