// The player's picture on screen: the latest picture stretched to the widget with its date and
// time in the lower right corner, drawn by one of display/'s two surfaces (OpenGL, or the painter
// when no context can be made or asked for). Both paint on the window's thread from a copy of the
// latest picture; a failing OpenGL surface is replaced by the painter one.
//
// The renderer also reports the user's clicks (left: play/pause, right: full screen) and the
// first file dropped on it; the window decides what they do.
#pragma once

#include <QWidget>

#include "display/latest_picture.h"
#include "display/picture_surface.h"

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

class VideoRenderer final : public QWidget, private PictureScene {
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
  // What the surfaces draw: the picture over the whole widget, its time stamp over it.
  QColor Background() const override { return Qt::black; }
  int Places() const override { return 1; }
  bool PictureAt(int place, QSize size, ScenePicture& out) const override;
  void PaintOver(QPainter& painter, QSize size) const override;
  void Drawn() override;

  const LatestPicture& source_;
  RendererKind kind_;
  RendererPicture shown_;
  QWidget* surface_ = nullptr;
  bool drawPending_ = false;  // a picture taken and not yet drawn
  bool heldOff_ = false;      // a Refresh found drawPending_
};

}  // namespace dvr::player
