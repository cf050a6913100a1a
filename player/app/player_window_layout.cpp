// The window's layout for the picture it shows, and the full-screen window.
#include <QGuiApplication>
#include <QScreen>
#include <QStatusBar>

#include "player/app/player_window.h"

namespace dvr::player {

QSize FitPictureArea(QSize picture, QSize chrome, QSize available) {
  const QSize room(std::max(1, available.width() - chrome.width()), std::max(1, available.height() - chrome.height()));
  if (picture.width() <= room.width() && picture.height() <= room.height()) return picture;
  return picture.scaled(room, Qt::KeepAspectRatio);
}

void PlayerWindow::RepaintPictures() {
  renderer_->Refresh();
  if (fullScreenOn_) fullScreen_->renderer()->Refresh();
  // The pictures bring their size (a two-stream file's head gives its sub stream's).
  const StillPicture& shown = renderer_->shown().picture;
  const QSize picture(shown.width, shown.height);
  if (renderer_->shown().HasPicture() && picture != laidOutFor_)
    ApplyDisplayMode(picture.width() <= kSmallPictureMaxWidth, picture);
}

void PlayerWindow::ApplyDisplayMode(bool small, QSize picture) {
  smallLayout_ = small;
  laidOutFor_ = picture;
  QSize area(352, 288);
  if (!small && picture.isValid()) area = picture;
  if (!isMaximized() && !isFullScreen()) {
    // The window shrinks or grows around the new picture area, unless it would not fit on the
    // screen: then the area is made smaller, keeping the picture's shape. What the window holds
    // beside the picture is measured on the window as it is laid out now.
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    if (screen && isVisible()) area = FitPictureArea(area, frameGeometry().size() - renderer_->size(), available.size());
    renderer_->setFixedSize(area);
    // The layouts cache the size hints of the picture before until they run again: measured
    // stale, the window of a large picture would never shrink for a smaller one.
    centralWidget()->layout()->activate();
    layout()->activate();
    resize(minimumSizeHint().expandedTo(sizeHint()));
    renderer_->setMinimumSize(area);
    renderer_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    const QRect outer = frameGeometry();
    if (screen && !available.contains(outer)) {
      move(std::clamp(outer.left(), available.left(), std::max(available.left(), available.right() - outer.width() + 1)),
           std::clamp(outer.top(), available.top(), std::max(available.top(), available.bottom() - outer.height() + 1)));
    }
  } else {
    renderer_->setMinimumSize(area);
  }
  renderer_->Refresh();
}

void PlayerWindow::EnterFullScreen() {
  if (fullScreenOn_) return;
  fullScreenOn_ = true;
  hide();
  fullScreen_->ShowOver(screen() ? screen() : QGuiApplication::primaryScreen());
  fullScreen_->renderer()->Refresh();
}

void PlayerWindow::LeaveFullScreen() {
  if (!fullScreenOn_) return;
  fullScreenOn_ = false;
  fullScreen_->hide();
  show();
}

}  // namespace dvr::player
