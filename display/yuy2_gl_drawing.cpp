/*
 * Uploads YUY2 pictures into a texture and draws them with the YUY2 program over the viewport. The
 * texture remembers its GL id, the texel size it last allocated and the generation it last
 * uploaded, so redrawing the same picture only rebinds it. A frame goes Begin, then Bind, then
 * Draw, then End: Begin makes unit 0 active, so the Bind that follows lands on the unit Draw
 * samples.
 */
#include "display/yuy2_gl_drawing.h"

#include "display/yuy2_gl_shader.h"

namespace dvr {

void Yuy2Texture::Bind(QOpenGLFunctions& gl, const std::uint8_t* yuy2, int width, int height,
                       std::uint64_t generation) {
  // The texture is created on first use; zeroing the size makes its first upload allocate storage.
  if (!id_) {
    gl.glGenTextures(1, &id_);
    width_ = height_ = 0;
  }
  gl.glBindTexture(GL_TEXTURE_2D, id_);
  // The width_ check keeps a new texture from skipping its upload when the generation happens to
  // equal uploaded_, such as both 0.
  if (uploaded_ == generation && width_ != 0) return;
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Rows are 2 x width bytes, four per texel, so every row already meets a 4-byte alignment.
  gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  // One RGBA texel holds a pixel pair, so a 704 x 576 picture becomes a 352 x 576 texture.
  const int tw = width / 2, th = height;
  if (tw != width_ || th != height_) {
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, tw, th, 0, GL_RGBA, GL_UNSIGNED_BYTE, yuy2);
    width_ = tw;
    height_ = th;
  } else {
    gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, tw, th, GL_RGBA, GL_UNSIGNED_BYTE, yuy2);
  }
  uploaded_ = generation;
}

void Yuy2Texture::Release(QOpenGLFunctions& gl) {
  // Forget zeroes id_, so the next Bind generates a new texture.
  if (id_) gl.glDeleteTextures(1, &id_);
  Forget();
}

bool Yuy2GlProgram::Build(QString& why) {
  program_ = std::make_unique<QOpenGLShaderProgram>();
  if (!program_->addShaderFromSourceCode(QOpenGLShader::Vertex, kYuy2VertexShader) ||
      !program_->addShaderFromSourceCode(QOpenGLShader::Fragment, kYuy2FragmentShader) || !program_->link()) {
    // The log is read before the reset, and after the reset Ready() is false.
    why = program_->log();
    program_.reset();
    return false;
  }
  return true;
}

void Yuy2GlProgram::Begin(QOpenGLFunctions& gl) {
  static const GLfloat positions[] = {-1, -1, 1, -1, -1, 1, 1, 1};
  // The top vertices take t = 0, where the first uploaded row lies, so the picture is not upside
  // down.
  static const GLfloat coords[] = {0, 1, 1, 1, 0, 0, 1, 0};  // picture rows run top to bottom
  program_->bind();
  program_->enableAttributeArray("position");
  program_->enableAttributeArray("coord");
  program_->setAttributeArray("position", positions, 2);
  program_->setAttributeArray("coord", coords, 2);
  program_->setUniformValue("picture", 0);
  gl.glActiveTexture(GL_TEXTURE0);
  gl.glDisable(GL_DEPTH_TEST);
  gl.glDisable(GL_BLEND);
}

void Yuy2GlProgram::Draw(QOpenGLFunctions& gl, int pictureWidth) {
  program_->setUniformValue("pictureWidth", static_cast<GLfloat>(pictureWidth));
  gl.glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

void Yuy2GlProgram::End(QOpenGLFunctions& gl) {
  gl.glBindTexture(GL_TEXTURE_2D, 0);
  program_->disableAttributeArray("position");
  program_->disableAttributeArray("coord");
  program_->release();
}

}  // namespace dvr
