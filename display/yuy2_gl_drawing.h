// Drawing YUY2 pictures with OpenGL, for both window programs' fast display paths: a texture per
// picture (pixel pairs Y0 U Y1 V as RGBA texels) and the program of yuy2_gl_shader.h that converts
// them to RGB while it draws a quad over the viewport.
//
// Everything here runs on the window thread with the widget's context current. Textures and the
// program belong to that context: when it goes, the caller releases them (or forgets them, when
// the context has already gone).
#pragma once

#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QString>
#include <cstdint>
#include <memory>

namespace dvr {

class Yuy2Texture {
 public:
  // Binds the texture to GL_TEXTURE_2D, sending the picture first when its generation is not the
  // one sent last. Storage is re-allocated only when the picture's size changes.
  void Bind(QOpenGLFunctions& gl, const std::uint8_t* yuy2, int width, int height, std::uint64_t generation);
  void Release(QOpenGLFunctions& gl);
  // The context that held the texture has gone: start again without a call into it.
  void Forget() { *this = Yuy2Texture{}; }

 private:
  GLuint id_ = 0;
  int width_ = 0;
  int height_ = 0;
  std::uint64_t uploaded_ = 0;
};

class Yuy2GlProgram {
 public:
  // Compiles and links the program; false, with the driver's log in `why`, when it does not build.
  bool Build(QString& why);
  bool Ready() const { return program_ != nullptr; }
  void Reset() { program_.reset(); }

  // Binds the program over a quad that fills the viewport (picture rows top to bottom), sampling
  // texture unit 0, without depth test or blending.
  void Begin(QOpenGLFunctions& gl);
  // Draws the texture bound to unit 0, a picture `pictureWidth` pixels wide, over the viewport.
  void Draw(QOpenGLFunctions& gl, int pictureWidth);
  void End(QOpenGLFunctions& gl);

 private:
  std::unique_ptr<QOpenGLShaderProgram> program_;
};

}  // namespace dvr
