// The player's picture on screen: the latest picture stretched to the widget with its date and
// time in the lower right corner. Drawn through OpenGL (the picture as a texture of pixel pairs,
// converted by a fragment shader) when a context can be made, else with QPainter on a BGR image.
// Both paths run on the window's thread from a copy of the latest picture; a failing OpenGL
// surface is replaced by the plain one.
//
// The renderer also reports the user's clicks (left: play/pause, right: full screen) and the
// first file dropped on it; the window decides what they do.
#pragma once

#include <QImage>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QOpenGLWidget>
#include <QWidget>
#include <functional>
#include <memory>

#include "player/app/latest_picture.h"

#include "display/yuy2_gl_drawing.h"

namespace dvr::player {

enum class RendererKind { OpenGl, Painter };

// What both drawing paths paint.
struct RendererPicture {
  StillPicture picture;
  bool HasPicture() const {
    return picture.width > 1 && picture.height > 0 &&
           picture.yuy2.size() >= static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height) * 2;
  }
};

// Both surfaces call `drawn` at the end of each paint.
class GlPictureSurface final : public QOpenGLWidget, protected QOpenGLFunctions {
  Q_OBJECT
 public:
  GlPictureSurface(const RendererPicture& picture, std::function<void()> drawn, QWidget* parent);
  ~GlPictureSurface() override;
  static bool Available();

 signals:
  void Failed(const QString& why);

 protected:
  void initializeGL() override;
  void paintGL() override;

 private:
  void Release();

  const RendererPicture& picture_;
  std::function<void()> drawn_;
  Yuy2GlProgram program_;
  Yuy2Texture texture_;
  QMetaObject::Connection contextGone_;
};

class PainterPictureSurface final : public QWidget {
 public:
  PainterPictureSurface(const RendererPicture& picture, std::function<void()> drawn, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  const RendererPicture& picture_;
  std::function<void()> drawn_;
  QImage image_;
  std::uint64_t converted_ = 0;
};

class VideoRenderer final : public QWidget {
  Q_OBJECT
 public:
  VideoRenderer(const LatestPicture& source, RendererKind kind, QWidget* parent);

  RendererKind kind() const { return kind_; }
  // Takes the latest picture and repaints when it changed. While the picture taken last has not
  // been drawn on a visible surface, it takes none (so the player converts none the screen would
  // not show) and says WantsPicture once that picture is drawn.
  void Refresh();
  // The picture currently shown (tests).
  const RendererPicture& shown() const { return shown_; }
  QWidget* surface() const { return surface_; }

 signals:
  void LeftClicked();
  void RightClicked();
  void FileDropped(const QString& path);
  void FellBackToPainter(const QString& why);
  // A Refresh was held off for a picture being drawn, which is now drawn.
  void WantsPicture();

 protected:
  void resizeEvent(QResizeEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void dragEnterEvent(QDragEnterEvent*) override;
  void dropEvent(QDropEvent*) override;

 private:
  void UsePainter();
  void Drawn();

  const LatestPicture& source_;
  RendererKind kind_;
  RendererPicture shown_;
  QWidget* surface_ = nullptr;
  bool drawPending_ = false;  // a picture taken and not yet drawn
  bool heldOff_ = false;      // a Refresh found drawPending_
};

// Picture rectangle and time stamp drawn the same way by both paths.
void PaintPictureTexts(QPainter& painter, const RendererPicture& picture, const QRect& rect);

}  // namespace dvr::player
