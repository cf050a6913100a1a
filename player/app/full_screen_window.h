// The player's full-screen window: the picture alone, over the whole screen. It exists for the
// whole run and is only shown and hidden. Placed at the screen's corner with the screen's size, so
// it covers the screen with or without a window manager; Escape leaves it, as a right click does.
#pragma once

#include <QWidget>

#include "display/latest_picture.h"
#include "player/app/video_renderer.h"

namespace dvr::player {

class FullScreenWindow final : public QWidget {
  Q_OBJECT
 public:
  FullScreenWindow(const LatestPicture& source, RendererKind kind);
  VideoRenderer* renderer() const { return renderer_; }
  // Shows the window over the whole of `screen` and gives it the keyboard.
  void ShowOver(QScreen* screen);

 signals:
  void EscapePressed();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  VideoRenderer* renderer_;
};

}  // namespace dvr::player
