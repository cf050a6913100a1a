/*
 * A frameless top-level window that stays above others and has a margin-free vertical layout to
 * take the moved widget; Escape calls the leave callback.
 */
#include "viewer/app/window/full_screen_window.h"

#include <QKeyEvent>
#include <QVBoxLayout>

namespace dvr::viewer {

FullScreenWindow::FullScreenWindow(std::function<void()> leave) : leave_(std::move(leave)) {
  setObjectName("fullScreenWindow");
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
}

void FullScreenWindow::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape && leave_) leave_();
}

}  // namespace dvr::viewer
