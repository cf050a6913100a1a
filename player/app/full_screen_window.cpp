/*
 * A frameless top-level window whose one child is a VideoRenderer painting the shared
 * LatestPicture. ShowOver sizes it to a screen and gives it the keyboard, and Escape is turned
 * into EscapePressed for the owner to act on.
 */
#include "player/app/full_screen_window.h"

#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>

namespace dvr::player {

FullScreenWindow::FullScreenWindow(const LatestPicture& source, RendererKind kind)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint) {
  setObjectName("fullScreenWindow");
  // StrongFocus lets the window take the keyboard focus that ShowOver gives it, which the Escape
  // key needs.
  setFocusPolicy(Qt::StrongFocus);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  renderer_ = new VideoRenderer(source, kind, this);
  renderer_->setObjectName("fullScreenRenderer");
  layout->addWidget(renderer_);
}

void FullScreenWindow::ShowOver(QScreen* screen) {
  // The geometry first: without a window manager the full-screen state alone sizes nothing.
  setGeometry(screen->geometry());
  showFullScreen();
  setGeometry(screen->geometry());
  raise();
  activateWindow();
  setFocus();
}

void FullScreenWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    emit EscapePressed();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace dvr::player
